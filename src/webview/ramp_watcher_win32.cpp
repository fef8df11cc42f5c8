// The ramp watcher thread and the UI thread's delivery of a changed ramp.
#include "webview/ramp_watcher.h"

#include "common/debug_log.h"
#include "common/messages.h"
#include "common/page_list.h"
#include "common/wide.h"
#include "webview/gamma_capture.h"
#include "webview/page_host.h"
#include "webview/pending_ramps.h"

namespace {

// A background thread compares the monitors' ramps with the records every two seconds, and the UI
// thread passes changes on to the pages. The two threads share only these two lists: changed ramps
// wait in the pending list, and a posted message tells the window to collect its own.
PendingRampList pending_ramp_list;
RampRecordList ramp_records;  // renewed by the UI thread when the monitor layout changes

ReadRamp device_reader() { return [](const std::u16string& name) { return read_gamma_ramp(name); }; }

DeviceNameOf device_namer() {
    return [](WindowKey window) { return monitor_device_name(static_cast<HWND>(const_cast<void*>(window))); };
}

// The key is the window handle itself as an untyped const pointer, so the casts only restore its
// type.
HWND window_of(WindowKey key) { return static_cast<HWND>(const_cast<void*>(key)); }

[[noreturn]] void watch_ramps() {
    const ReadRamp read = device_reader();
    const PostRampChanged post = [](WindowKey window) {
        // Posting returns at once, so the watcher never waits for a busy UI thread.
        PostMessageW(window_of(window), WM_APP_RAMP_CHANGED, 0, 0);
    };
    for (;;) {
        // Sleeping comes first because the baseline has just been read.
        Sleep(2000);
        check_ramps_once(ramp_records, read, pending_ramp_list, post);
    }
}

DWORD WINAPI ramp_watcher_thread(void*) { watch_ramps(); }

}  // namespace

bool start_ramp_watcher(const std::vector<HWND>& windows) {
    const std::vector<WindowKey> keys(windows.begin(), windows.end());
    // The records must be in place before the thread that reads them starts.
    ramp_records.replace(make_ramp_records(keys, device_namer(), device_reader()));
    const HANDLE thread = CreateThread(nullptr, 0, ramp_watcher_thread, nullptr, 0, nullptr);
    if (!thread) {
        write_debug_line("ramp watcher: thread failed " + std::to_string(GetLastError()));
        return false;
    }
    // Closing the handle does not end the thread, which runs until the process exits.
    CloseHandle(thread);
    return true;
}

void renew_ramp_watcher(const std::vector<HWND>& windows) {
    const std::vector<WindowKey> keys(windows.begin(), windows.end());
    // The baseline reads happen outside the records' lock.
    ramp_records.replace(renew_ramp_records(ramp_records.copy(), keys, device_namer(), device_reader()));
    pending_ramp_list.keep_only(keys);
}

void deliver_pending_ramp(HWND window) {
    // The page is looked up by window at delivery, since it may have gone after the message was
    // posted.
    deliver_ramp(
        window, pending_ramp_list, [](WindowKey key) { return find_page(window_of(key)) != nullptr; },
        [](WindowKey key, const std::string& script) { run_page_script(find_page(window_of(key)), widen(script)); });
}
