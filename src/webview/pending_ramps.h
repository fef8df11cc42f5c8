// The hand-over of changed gamma ramps from the watcher thread to the UI thread, and the
// watcher's per-window records. Windows are opaque keys here.
#pragma once
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "webview/gamma_ramp.h"

using WindowKey = const void*;

// At most one ramp waits per window; a newer one replaces it. Guarded by its own lock, which is
// held only to search, remove and append.
class PendingRampList {
public:
    // Removes any ramp still waiting for `window` and appends the new one.
    void put(WindowKey window, const GammaRamp& ramp);
    // Takes out the ramp waiting for `window`, if any.
    std::optional<GammaRamp> take(WindowKey window);
    std::size_t size() const;
    // Drops the ramps waiting for windows other than these (windows that went with their monitor).
    void keep_only(const std::vector<WindowKey>& windows);

private:
    mutable std::mutex lock_;
    std::vector<std::pair<WindowKey, GammaRamp>> pairs_;
};

// What the watcher keeps for one window that has a monitor device name.
struct RampRecord {
    std::u16string device_name;  // NUL-terminated
    WindowKey window;
    std::optional<GammaRamp> last;
};

using ReadRamp = std::function<std::optional<GammaRamp>(const std::u16string& device_name)>;
using PostRampChanged = std::function<void(WindowKey window)>;
using DeviceNameOf = std::function<std::optional<std::u16string>(WindowKey window)>;

// The records for the full-screen windows in order: windows without a device name get none;
// the first read is the baseline (none when it fails).
std::vector<RampRecord> make_ramp_records(const std::vector<WindowKey>& windows, const DeviceNameOf& device_name,
                                          const ReadRamp& read);

// The records for the windows of a new monitor layout: a window whose device name is the same as
// in its old record keeps that record's last ramp; any other gets a baseline read now.
std::vector<RampRecord> renew_ramp_records(const std::vector<RampRecord>& old, const std::vector<WindowKey>& windows,
                                           const DeviceNameOf& device_name, const ReadRamp& read);

// The watcher's records, shared with the UI thread, which renews them when the monitor layout
// changes. Guarded by a lock of its own, held only to copy, replace or update.
class RampRecordList {
public:
    void replace(std::vector<RampRecord> records);
    std::vector<RampRecord> copy() const;
    // Writes the last ramps of `passed` (a copy after a pass) back to the records that are still
    // there (same window and device name).
    void update_last(const std::vector<RampRecord>& passed);

private:
    mutable std::mutex lock_;
    std::vector<RampRecord> records_;
};

// One pass over a copy of the shared records (see below), outside their lock.
void check_ramps_once(RampRecordList& records, const ReadRamp& read, PendingRampList& pending,
                      const PostRampChanged& post);

// One pass of the watcher over its records: a successful read that differs from the last ramp
// (or the first successful one) becomes the last ramp, is queued and announced.
void check_ramps_once(std::vector<RampRecord>& records, const ReadRamp& read, PendingRampList& pending,
                      const PostRampChanged& post);

// "window.OrvessaNight && OrvessaNight.setRamp(<json>);"
std::string ramp_update_script(const GammaRamp& ramp);

// The UI thread's part: takes the ramp waiting for `window` and runs the update script through
// `run_script` when the window has a page. False when nothing was run.
bool deliver_ramp(WindowKey window, PendingRampList& pending, const std::function<bool(WindowKey)>& has_page,
                  const std::function<void(WindowKey, const std::string&)>& run_script);
