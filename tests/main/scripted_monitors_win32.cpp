// Test build only: the monitor layout from a script file instead of the system, so that monitors
// can come, go and move under Wine (whose Xvfb screens are fixed while it runs). The file named
// by ORVESSA_SCRIPTED_MONITORS holds one line per monitor, "LEFT TOP RIGHT BOTTOM NAME", in the
// system's order; the layout's signature is the file's text, so a new text is a changed layout.
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/wide.h"
#include "main/monitor_list.h"

namespace {

std::string script_text() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"ORVESSA_SCRIPTED_MONITORS", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::string();
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

std::vector<MonitorArea> list_monitors() {
    std::vector<MonitorArea> monitors;
    std::istringstream lines(script_text());
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        MonitorArea m;
        std::string name;
        if (fields >> m.left >> m.top >> m.right >> m.bottom >> name) {
            m.device = utf8_to_utf16(name);
            monitors.push_back(m);
        }
    }
    return monitors;
}

uint64_t monitor_layout_signature() {
    uint64_t hash = 1469598103934665603ull;
    for (const char c : script_text()) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return hash;
}
