// Putting the night page into a screen window: the page's set-up, its scripts and its messages.
#include "webview/page_host.h"

#include "common/debug_log.h"
#include "common/environment.h"
#include "common/path.h"
#include "common/wide.h"
#include "loader/webview2.h"
#include "webview/com_object_win32.h"
#include "webview/gamma_capture.h"
#include "webview/page_events_win32.h"
#include "webview/page_setup.h"
#include "webview/preview_folders_win32.h"
#include "webview/web_view_host.h"

namespace {

// Looks the function up at run time, since Windows before version 1607 of Windows 10 does not
// export it and a static import would stop the program from loading. Without it every window
// counts as 96 dpi, which is 100 % scaling.
UINT window_dpi(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // Being static, the lookup runs on the first call only, and a null result is kept as well.
    static const auto get_dpi = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    return get_dpi ? get_dpi(window) : 96;
}

}  // namespace

std::wstring user_data_folder(bool preview) {
    std::u16string base;
    wchar_t buffer[32768];
    // A length of 0 comes back both for a missing variable and for an empty one, and only the last
    // error tells them apart. It is cleared first so that an old ERROR_ENVVAR_NOT_FOUND cannot
    // make an empty value look missing.
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, std::size(buffer));
    // On success the length leaves out the terminating NUL. A value too long for the buffer
    // returns the size needed instead, fails this test and ends up at the temporary folder.
    if (length > 0 && length < std::size(buffer)) {
        base.assign(reinterpret_cast<const char16_t*>(buffer), length);
    } else if (length == 0 && GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
        base.clear();  // present but empty: used as it is
    } else {
        const DWORD temp = GetTempPathW(std::size(buffer), buffer);
        if (temp > 0 && temp < std::size(buffer)) base.assign(reinterpret_cast<const char16_t*>(buffer), temp);
    }
    std::u16string folder = join_path(join_path(base, u"Orvessa"), u"Night");
    if (preview) folder = join_path(join_path(folder, u"Preview"), own_preview_folder_name());
    return std::wstring(reinterpret_cast<const wchar_t*>(folder.data()), folder.size());
}

PageSetup page_setup_now(HWND window, bool preview) {
    RECT client{};
    // A failed call counts as 0 by 0, which compose_page_setup raises to 1 by 1.
    if (!GetClientRect(window, &client)) client = RECT{};
    const int32_t width = client.right - client.left;
    const int32_t height = client.bottom - client.top;
    const UINT dpi = window_dpi(window);

    // Stays empty when the window has no monitor device name or the ramp cannot be read; the page
    // then gets no ramp script.
    std::optional<GammaRamp> ramp;
    if (const auto device = monitor_device_name(window)) ramp = read_gamma_ramp(*device);
    return compose_page_setup(width, height, dpi, preview, environment_variable_exists(L"ORVESSA_NIGHT_DEBUG"), ramp);
}

Page* attach_page(HWND window, const std::wstring& folder, bool preview) {
    const PageSetup setup = page_setup_now(window, preview);
    // Logged before the web view is made, so the line is there even when create_page fails.
    write_debug_line(setup.log_line);
    return create_page(window, folder, setup);
}

void close_page(Page* page) {
    if (!page) return;
    if (page->making) {
        // Its web view is being made (messages are dispatched meanwhile): closed once that ends.
        page->close_asked = true;
        return;
    }
    // The order matters: the page's events end while its web view still exists, and the
    // environment reference and the page itself go last.
    page_events_ended(*page);
    close_web_view(*page);
    if (page->environment) page->environment->Release();
    delete page;
}

void notify_page_moved(Page* page) {
    if (page && page->controller) page->controller->NotifyParentWindowPositionChanged();  // failure ignored
}

void run_page_script(Page* page, const std::wstring& script) {
    if (!page || !page->web_view) return;
    auto* ran = new ScriptRan();
    page->web_view->ExecuteScript(script.c_str(), ran);  // failure ignored
    // Drops the reference held since `new`; the handler then lives only as long as the runtime
    // holds it, and goes at once if the call kept none.
    ran->Release();
}

HRESULT set_page_visible(Page* page, bool visible) {
    if (!page) return E_POINTER;
    // The wish is stored before the failure state is asked, so it is not lost while the page must
    // stay hidden.
    page->seen = visible;
    return show_page_as_allowed(*page);
}

void on_page_message(std::string_view message) {
    const PageMessageAction action = classify_page_message(message);
    switch (action.kind) {
        case PageMessageAction::Exit:
            write_debug_line("page: exit");
            // WM_QUIT goes to the calling thread's own queue, so this ends the message loop only
            // when called on the UI thread.
            PostQuitMessage(0);
            break;
        case PageMessageAction::Log:
            write_debug_line(action.log_text);
            break;
        case PageMessageAction::FirstFrame:  // timed per page (on_page_message_of)
        case PageMessageAction::Ignore:
            break;
    }
}
