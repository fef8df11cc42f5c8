// The process entry: DPI awareness, the start line, the mode and its dispatch.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "common/ask.h"
#include "common/debug_log.h"
#include "common/desktop_name.h"
#include "common/log_text.h"
#include "common/wide.h"
#include "install/install.h"
#include "main/host.h"
#include "main/mode.h"
#include "main/run.h"
#include "main/settings_text.h"

#ifndef ORVESSA_PRODUCT_URL
#error "ORVESSA_PRODUCT_URL must be defined by the build"
#endif

namespace {

// The "has no settings" message; returns when it is closed.
void show_settings_message() { ask(widen(settings_message_text(ORVESSA_PRODUCT_URL)), MB_ICONINFORMATION); }

using SetProcessDpiAwarenessContextFn = BOOL(WINAPI*)(HANDLE);
using GetThreadDpiAwarenessContextFn = HANDLE(WINAPI*)();
using AreDpiAwarenessContextsEqualFn = BOOL(WINAPI*)(HANDLE, HANDLE);

template <typename Fn>
Fn user32_function(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// Looked up at run time so that a system without the call still starts (and logs 0). The
// manifest already asks for per monitor v2, and the call then fails because the awareness is
// set: that counts as success when the process has the awareness asked for.
int make_dpi_aware() {
    const auto per_monitor_v2 = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4));
    const auto set_context = user32_function<SetProcessDpiAwarenessContextFn>("SetProcessDpiAwarenessContext");
    if (!set_context) return 0;
    if (set_context(per_monitor_v2)) return 1;
    const auto current = user32_function<GetThreadDpiAwarenessContextFn>("GetThreadDpiAwarenessContext");
    const auto equal = user32_function<AreDpiAwarenessContextsEqualFn>("AreDpiAwarenessContextsEqual");
    return current && equal && equal(current(), per_monitor_v2) ? 1 : 0;
}

std::vector<std::u16string> argument_list() {
    std::vector<std::u16string> arguments;
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv) return arguments;
    for (int i = 0; i < count; ++i) arguments.emplace_back(as_utf16(argv[i]));
    LocalFree(argv);
    return arguments;
}

}  // namespace

int run_host() {
    const int dpi_aware = make_dpi_aware();
    const std::vector<std::u16string> arguments = argument_list();
    const Mode mode =
        parse_mode(arguments.empty() ? arguments : std::vector<std::u16string>(arguments.begin() + 1, arguments.end()));
    // The elevated install worker writes no log: its TEMP comes from the user's environment,
    // which any of the user's programs can point at the system folder. Its exit code says why.
    if (mode.kind != ModeKind::InstallSystem) {
        write_debug_line("args " + format_argument_list(arguments) + " dpi-aware " + std::to_string(dpi_aware) +
                         " desktop " + desktop_name(GetThreadDesktop(GetCurrentThreadId())).value_or(""));
    }
    // The UI thread is a single-threaded apartment for the web views and the shell calls.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    switch (mode.kind) {
        case ModeKind::Run:
            if (offer_install() == InstallOffer::Run) run_full_screen();
            return 0;
        case ModeKind::Preview:
            run_preview(reinterpret_cast<HWND>(static_cast<intptr_t>(mode.preview_parent)));
            return 0;
        case ModeKind::InstallSystem:
            ExitProcess(static_cast<UINT>(install_system_worker()));
        case ModeKind::Settings:
            show_settings_message();
            return 0;
    }
    return 0;
}
