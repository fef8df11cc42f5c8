/*
 * Carries gamma ramp changes from a watcher thread to the UI thread. A watcher pass reads each
 * record's ramp, queues a changed one in PendingRampList and posts the window; deliver_ramp then
 * takes the ramp out and runs it as a page script. RampRecordList holds the records both threads
 * share, and a pass works on a copy, so slow reads never hold its lock.
 */
#include "webview/pending_ramps.h"

#include <algorithm>

void PendingRampList::put(WindowKey window, const GammaRamp& ramp) {
    const std::lock_guard<std::mutex> guard(lock_);
    pairs_.erase(std::remove_if(pairs_.begin(), pairs_.end(), [&](const auto& pair) { return pair.first == window; }),
                 pairs_.end());
    pairs_.emplace_back(window, ramp);
}

std::optional<GammaRamp> PendingRampList::take(WindowKey window) {
    const std::lock_guard<std::mutex> guard(lock_);
    const auto found =
        std::find_if(pairs_.begin(), pairs_.end(), [&](const auto& pair) { return pair.first == window; });
    if (found == pairs_.end()) return std::nullopt;
    // Copied out before the erase, which invalidates `found`.
    GammaRamp ramp = found->second;
    pairs_.erase(found);
    return ramp;
}

std::size_t PendingRampList::size() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return pairs_.size();
}

void PendingRampList::keep_only(const std::vector<WindowKey>& windows) {
    const std::lock_guard<std::mutex> guard(lock_);
    pairs_.erase(std::remove_if(pairs_.begin(), pairs_.end(),
                                [&](const auto& pair) {
                                    // An empty `windows` matches nothing, so every waiting ramp is
                                    // dropped.
                                    return std::find(windows.begin(), windows.end(), pair.first) == windows.end();
                                }),
                 pairs_.end());
}

std::vector<RampRecord> renew_ramp_records(const std::vector<RampRecord>& old, const std::vector<WindowKey>& windows,
                                           const DeviceNameOf& device_name, const ReadRamp& read) {
    std::vector<RampRecord> records;
    for (WindowKey window : windows) {
        auto name = device_name(window);
        if (!name) continue;
        const auto known = std::find_if(old.begin(), old.end(), [&](const RampRecord& record) {
            return record.window == window && record.device_name == *name;
        });
        // Keeping the old ramp, instead of reading a new baseline, lets the next pass still notice
        // a change made around the layout switch. An old record with no ramp stays without one.
        // This also has to come before `name` is moved from below.
        auto last = known != old.end() ? known->last : read(*name);
        records.push_back({std::move(*name), window, std::move(last)});
    }
    return records;
}

void RampRecordList::replace(std::vector<RampRecord> records) {
    const std::lock_guard<std::mutex> guard(lock_);
    records_ = std::move(records);
}

std::vector<RampRecord> RampRecordList::copy() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return records_;
}

void RampRecordList::update_last(const std::vector<RampRecord>& passed) {
    const std::lock_guard<std::mutex> guard(lock_);
    for (RampRecord& record : records_) {
        for (const RampRecord& seen : passed) {
            // Both window and device name must match: records may have been replaced during the
            // pass, and a window now on another monitor must keep its new baseline.
            if (seen.window == record.window && seen.device_name == record.device_name) record.last = seen.last;
        }
    }
}

void check_ramps_once(RampRecordList& list, const ReadRamp& read, PendingRampList& pending,
                      const PostRampChanged& post) {
    std::vector<RampRecord> records = list.copy();
    check_ramps_once(records, read, pending, post);
    // Without this write-back the next pass would compare with the old ramps and announce the same
    // change again.
    list.update_last(records);
}

std::vector<RampRecord> make_ramp_records(const std::vector<WindowKey>& windows, const DeviceNameOf& device_name,
                                          const ReadRamp& read) {
    std::vector<RampRecord> records;
    for (WindowKey window : windows) {
        auto name = device_name(window);
        if (!name) continue;
        auto baseline = read(*name);
        records.push_back({std::move(*name), window, std::move(baseline)});
    }
    return records;
}

void check_ramps_once(std::vector<RampRecord>& records, const ReadRamp& read, PendingRampList& pending,
                      const PostRampChanged& post) {
    for (RampRecord& record : records) {
        const auto ramp = read(record.device_name);
        // A failed read leaves `last` alone, so a passing failure is not taken for a change and
        // the next pass tries again.
        if (!ramp) continue;
        if (record.last && *record.last == *ramp) continue;
        record.last = *ramp;
        // Queued before the post, or the UI thread could handle the announcement and find nothing.
        // If ramps A and B are queued before it gets there, B replaces A, the first announcement
        // delivers B and the second finds none.
        pending.put(record.window, *ramp);  // the lock is released before the post
        post(record.window);
    }
}

std::string ramp_update_script(const GammaRamp& ramp) {
    // The guard makes the script do nothing while the page has not yet defined OrvessaNight,
    // instead of throwing.
    return "window.OrvessaNight && OrvessaNight.setRamp(" + gamma_ramp_json(ramp) + ");";
}

bool deliver_ramp(WindowKey window, PendingRampList& pending, const std::function<bool(WindowKey)>& has_page,
                  const std::function<void(WindowKey, const std::string&)>& run_script) {
    const auto ramp = pending.take(window);
    if (!ramp) return false;
    // Checked after the take, so a ramp for a window without a page does not stay in the list.
    if (!has_page(window)) return false;  // the ramp is dropped
    run_script(window, ramp_update_script(*ramp));
    return true;
}
