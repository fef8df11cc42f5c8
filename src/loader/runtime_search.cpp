#include "loader/runtime_search.h"

#include <algorithm>
#include <tuple>

#include "common/path.h"

// The export's calling convention: the one x64 convention there, __stdcall on 32-bit x86.
#if defined(_WIN32) && defined(__i386__)
#define ORVESSA_RUNTIME_CALL __attribute__((stdcall))
#else
#define ORVESSA_RUNTIME_CALL
#endif

namespace {

using RuntimeExport = int32_t(ORVESSA_RUNTIME_CALL*)(bool, int32_t, const char16_t*, void*, void*);

struct VersionFolder {
    std::array<uint32_t, 4> version;
    std::u16string path;
};

std::optional<std::u16string> from_registry(RuntimePlatform& platform, RegistryHive hive, RegistryView view) {
    auto text = platform.read_registry_string(hive, view, runtime_client_state_key, runtime_registry_value,
                                              registry_buffer_units);
    if (!text) return std::nullopt;
    // The units written end in the terminating NUL, and a value stored with its own NUL (or with
    // one inside) holds more: the folder ends at the first.
    text->resize(std::min(text->find(u'\0'), text->size()));
    // This is only the recorded folder; whether the DLL is there is left to choose_runtime_dll.
    return text;
}

std::optional<std::u16string> from_versions_folder(RuntimePlatform& platform) {
    const auto programs = platform.environment_variable(programs_folder_variable);
    const std::u16string versions =
        join_path(programs ? std::u16string_view(*programs) : default_programs_folder, runtime_versions_below_programs);
    const auto names = platform.list_folder(versions);
    if (!names) return std::nullopt;

    std::vector<VersionFolder> folders;
    for (const std::u16string& name : *names) {
        if (const auto version = parse_version_folder_name(name)) folders.push_back({*version, join_path(versions, name)});
    }
    std::sort(folders.begin(), folders.end(), [](const VersionFolder& a, const VersionFolder& b) {
        return std::tie(a.version, a.path) < std::tie(b.version, b.path);
    });
    // Walks from the highest version down, so a newer folder without its DLL gives way to an older
    // complete one.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        std::u16string candidate = runtime_dll_below(folder->path);
        if (platform.is_regular_file(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace


std::u16string runtime_dll_below(std::u16string_view folder) {
    return join_path(join_path(join_path(folder, u"EBWebView"), u"x64"), u"EmbeddedBrowserWebView.dll");
}

// Reads a number, then a dot or the end, at most four times: 120.0.2210.91 gives {120, 0, 2210,
// 91}.
std::optional<std::array<uint32_t, 4>> parse_version_folder_name(std::u16string_view name) {
    std::array<uint32_t, 4> version{};
    std::size_t part = 0;
    std::size_t at = 0;
    for (;;) {
        // Reached with part at 4 only after a fourth dot, so a fifth number is refused before it
        // could be stored out of range.
        if (part == version.size()) return std::nullopt;
        uint64_t value = 0;
        std::size_t digits = 0;
        while (at < name.size() && name[at] >= u'0' && name[at] <= u'9') {
            value = value * 10 + (name[at] - u'0');
            // Checking after each digit keeps value within 32 bits, so the next multiplication by
            // ten cannot overflow 64.
            if (value > UINT32_MAX) return std::nullopt;
            ++at;
            ++digits;
        }
        // Turns down an empty name, a doubled or trailing dot, and the . and .. entries.
        if (digits == 0) return std::nullopt;
        version[part++] = static_cast<uint32_t>(value);
        if (at == name.size()) break;
        if (name[at] != u'.') return std::nullopt;
        ++at;
    }
    // Too few numbers, such as 120.0, end up here.
    if (part != version.size()) return std::nullopt;
    return version;
}

std::optional<RuntimeChoice> choose_runtime_dll(RuntimePlatform& platform, const char16_t* browser_folder) {
    // The named folder is not checked for the DLL and no search follows; if it is missing, loading
    // fails later.
    if (browser_folder) return RuntimeChoice{runtime_dll_below(browser_folder), RuntimeKind::Folder};

    constexpr std::pair<RegistryHive, RegistryView> registry_sources[] = {
        {RegistryHive::LocalMachine, RegistryView::Wow32},
        {RegistryHive::LocalMachine, RegistryView::Wow64},
        {RegistryHive::CurrentUser, RegistryView::Default},
    };
    for (const auto& [hive, view] : registry_sources) {
        const auto folder = from_registry(platform, hive, view);
        if (!folder) continue;
        std::u16string candidate = runtime_dll_below(*folder);
        // A registry entry whose DLL is gone does not end the search; the next source gets its
        // turn.
        if (platform.is_regular_file(candidate)) return RuntimeChoice{std::move(candidate), RuntimeKind::Installed};
    }
    if (auto dll = from_versions_folder(platform)) return RuntimeChoice{std::move(*dll), RuntimeKind::Installed};
    return std::nullopt;
}

int32_t create_environment_with_options(RuntimePlatform& platform, const char16_t* browser_folder,
                                        const char16_t* user_data_folder, void* environment_options,
                                        void* completion_handler) {
    const auto choice = choose_runtime_dll(platform, browser_folder);
    if (!choice) return loader_e_fail;
    void* const found = platform.load_export(choice->dll_path, runtime_export_name);
    if (!found) return loader_e_fail;
    // The cast must match the export's parameters and calling convention exactly, as the compiler
    // cannot check either.
    const auto runtime_export = reinterpret_cast<RuntimeExport>(found);
    return runtime_export(true, static_cast<int32_t>(choice->kind), user_data_folder, environment_options,
                          completion_handler);
}
