#include "main/run.h"

#include "common/debug_log.h"
#include "common/page_list.h"
#include "main/input_watcher.h"
#include "main/screen_layout_win32.h"
#include "main/screen_windows.h"
#include "main/shutdown.h"
#include "main/sight.h"
#include "webview/page_host.h"
#include "webview/preview_folders_win32.h"
#include "webview/ramp_watcher.h"

void run_full_screen() {
    join_own_job();
    register_screen_class();
    const std::wstring folder = user_data_folder(false);
    const std::vector<HWND> windows = create_screen_windows();
    // Without a window nothing could ever end the run: no input reaches the host and the
    // watcher has nobody to ask. End it now.
    if (windows.empty()) leave();

    // The system grants the foreground only under its own conditions. Refused, a key would reach
    // the program in front: the input watcher then takes all input for itself.
    if (!SetForegroundWindow(windows.front())) {
        write_debug_line("foreground: refused");
        hold_input();
    }
    start_input_watcher();
    for (HWND window : windows) {
        if (Page* page = attach_page(window, folder, false)) add_page(window, page);
    }
    // After the pages: a display already off when they exist is reported at once and hides them.
    watch_sight(windows.front());
    // Fatal, as for the input watcher: end the run rather than go on half-watched.
    if (!start_ramp_watcher(windows)) {
        end_process_tree();
        end_self();
    }
    follow_display_changes(folder);
    run_message_loop();
    write_debug_line("message loop ended");
    abandon_pages();
    leave();
}

void run_preview(HWND parent) {
    join_own_job();
    set_preview_flag();
    register_screen_class();
    const auto child = create_preview_window(parent);
    if (!child) return;
    start_preview_parent_watcher(parent);
    const std::wstring folder = user_data_folder(true);
    // Held for the rest of the process, outside page_list: the preview gets no ramp changes.
    [[maybe_unused]] static Page* const preview_page = attach_page(*child, folder, true);
    // After the page, so that its creation does not wait for the disk.
    start_preview_folder_cleanup(folder);
    run_message_loop();
    end_process_tree();
    end_self();
}
