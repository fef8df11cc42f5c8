// The runtime search over any registry texts, programs folder, browser folder and folder names.
// The choice must be the one worked out here from the rules: a given browser folder as it is; else
// the first registry folder (in the fixed order) whose DLL exists; else, of the entries that are
// version folders (four dot-separated decimal parts, each fitting 32 bits, checked here as digit
// strings) and hold the DLL, the highest version, ties to the greatest path. Files are tested only
// for those candidates, the folder scan from the highest version down.
// Input: a list of texts (fuzz_input.h): flags, the three registry answers, the programs folder
// variable, the browser folder, then the entry names of the versions folder. Flag unit k is "yes"
// when odd: 0-2 the registry reads answer, 3 the variable exists, 4 the versions folder can be
// listed, 5 a browser folder is given, 6-8 the DLL exists below registry folder 1-3, 9 the DLL
// loads, 10 and on the DLL exists below entry 1, 2 and so on.
#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "fuzz_input.h"
#include "loader/runtime_search.h"

namespace {

const std::u16string dll_tail = u"EBWebView\\x64\\EmbeddedBrowserWebView.dll";

std::u16string with_backslash(std::u16string folder) {
    if (folder.empty() || folder.back() != u'\\') folder += u'\\';
    return folder;
}

std::u16string dll_below(const std::u16string& folder) { return with_backslash(folder) + dll_tail; }

// Four parts of ASCII digits; a part fits 32 bits when, without its leading zeros, it is shorter
// than "4294967295" or not greater as a string of the same length.
std::optional<std::array<uint32_t, 4>> version_of(std::u16string_view name) {
    std::array<uint32_t, 4> version{};
    std::size_t part = 0;
    std::u16string digits;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != u'.') {
            if (name[i] < u'0' || name[i] > u'9') return std::nullopt;
            digits += name[i];
            continue;
        }
        if (digits.empty() || part == 4) return std::nullopt;
        const std::size_t first = digits.find_first_not_of(u'0');
        const std::u16string value = first == std::u16string::npos ? u"0" : digits.substr(first);
        if (value.size() > 10 || (value.size() == 10 && value > u"4294967295")) return std::nullopt;
        uint64_t number = 0;
        for (char16_t c : value) number = number * 10 + (c - u'0');
        version[part++] = static_cast<uint32_t>(number);
        digits.clear();
    }
    if (part != 4) return std::nullopt;
    return version;
}

struct Spy {
    bool called = false;
    int32_t kind = -1;
    const char16_t* user_data_folder = nullptr;
    void* options = nullptr;
    void* handler = nullptr;
} spy;

int32_t spy_export(bool first, int32_t kind, const char16_t* folder, void* options, void* handler) {
    FUZZ_CHECK(first);
    spy = {true, kind, folder, options, handler};
    return 0x1234;
}

class FuzzPlatform final : public RuntimePlatform {
public:
    std::array<std::optional<std::u16string>, 3> registry;
    std::optional<std::u16string> programs;
    std::u16string versions_path;
    std::optional<std::vector<std::u16string>> names;
    std::set<std::u16string> files;
    bool loads = false;
    std::vector<std::u16string> tested, listed, loaded;
    int reads = 0;

    std::optional<std::u16string> read_registry_string(RegistryHive hive, RegistryView view, std::u16string_view key,
                                                       std::u16string_view value, std::size_t units) override {
        constexpr std::pair<RegistryHive, RegistryView> order[] = {{RegistryHive::LocalMachine, RegistryView::Wow32},
                                                                   {RegistryHive::LocalMachine, RegistryView::Wow64},
                                                                   {RegistryHive::CurrentUser, RegistryView::Default}};
        FUZZ_CHECK(reads < 3);
        FUZZ_CHECK(hive == order[reads].first && view == order[reads].second);
        FUZZ_CHECK(key == runtime_client_state_key && value == u"EBWebView" && units == 1024);
        return registry[reads++];
    }
    std::optional<std::u16string> environment_variable(std::u16string_view name) override {
        FUZZ_CHECK(name == u"ProgramFiles(x86)");
        return programs;
    }
    std::optional<std::vector<std::u16string>> list_folder(std::u16string_view path) override {
        listed.emplace_back(path);
        FUZZ_CHECK(path == versions_path);
        return names;
    }
    bool is_regular_file(std::u16string_view path) override {
        tested.emplace_back(path);
        return files.count(std::u16string(path)) > 0;
    }
    void* load_export(std::u16string_view path, const char* name) override {
        loaded.emplace_back(path);
        FUZZ_CHECK(std::string_view(name) == "CreateWebViewEnvironmentWithOptionsInternal");
        return loads ? reinterpret_cast<void*>(&spy_export) : nullptr;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<std::u16string> items = split_items(utf16_units(data, size));
    items.resize(std::max<std::size_t>(items.size(), 6));
    const std::u16string& flags = items[0];
    auto flag = [&](std::size_t k) { return k < flags.size() && (flags[k] & 1); };

    FuzzPlatform platform;
    for (std::size_t i = 0; i < 3; ++i)
        if (flag(i)) platform.registry[i] = items[1 + i];
    if (flag(3)) platform.programs = items[4];
    const std::u16string programs = flag(3) ? items[4] : std::u16string(u"C:\\Program Files (x86)");
    platform.versions_path = with_backslash(programs) + u"Microsoft\\EdgeWebView\\Application";
    const std::vector<std::u16string> names(items.begin() + 6, items.end());
    if (flag(4)) platform.names = names;
    platform.loads = flag(9);

    // A registry folder ends at its first NUL: the units written end in the terminating one, and a
    // value stored with a NUL of its own (or one inside) holds more.
    std::array<std::u16string, 3> registry_dlls;
    for (std::size_t i = 0; i < 3; ++i) {
        std::u16string folder = items[1 + i];
        folder.resize(std::min(folder.find(u'\0'), folder.size()));
        registry_dlls[i] = dll_below(folder);
        if (flag(6 + i)) platform.files.insert(registry_dlls[i]);
    }
    // Candidates of the scan: (version, path) -> DLL path.
    using ScanKey = std::tuple<std::array<uint32_t, 4>, std::u16string>;
    std::map<ScanKey, std::u16string> scanned;
    std::map<std::u16string, ScanKey> scan_key_of;
    for (std::size_t j = 0; j < names.size(); ++j) {
        const std::u16string path = with_backslash(platform.versions_path) + names[j];
        if (flag(10 + j)) platform.files.insert(dll_below(path));
        FUZZ_CHECK(parse_version_folder_name(names[j]) == version_of(names[j]));
        if (const auto version = version_of(names[j])) {
            scanned[{*version, path}] = dll_below(path);
            scan_key_of[dll_below(path)] = {*version, path};
        }
    }

    const bool browser = flag(5);
    const std::optional<RuntimeChoice> choice = choose_runtime_dll(platform, browser ? items[5].c_str() : nullptr);

    // What the rules choose, and the reads and file tests that lead there.
    std::optional<std::u16string> expected;
    int registry_reads = 0;
    std::vector<std::u16string> registry_tests;
    bool expected_from_registry = false;
    if (browser) {
        // The browser folder is a NUL-terminated string: the text up to its first NUL.
        expected = dll_below(std::u16string(items[5].c_str()));
    } else {
        for (std::size_t i = 0; i < 3 && !expected; ++i) {
            ++registry_reads;
            if (!flag(i)) continue;
            registry_tests.push_back(registry_dlls[i]);
            if (platform.files.count(registry_dlls[i])) expected = registry_dlls[i], expected_from_registry = true;
        }
        if (!expected && flag(4)) {
            for (auto it = scanned.rbegin(); it != scanned.rend() && !expected; ++it)
                if (platform.files.count(it->second)) expected = it->second;
        }
    }
    FUZZ_CHECK(choice.has_value() == expected.has_value());
    if (choice) {
        FUZZ_CHECK(choice->dll_path == *expected);
        FUZZ_CHECK(choice->kind == (browser ? RuntimeKind::Folder : RuntimeKind::Installed));
    }
    FUZZ_CHECK(platform.reads == registry_reads);
    FUZZ_CHECK(platform.listed.size() == (browser || expected_from_registry ? 0u : 1u));
    FUZZ_CHECK(platform.tested.size() >= registry_tests.size());
    FUZZ_CHECK(std::equal(registry_tests.begin(), registry_tests.end(), platform.tested.begin()));
    // The scan tests only version folders' DLLs, from the highest (version, path) down.
    const ScanKey* previous = nullptr;
    for (std::size_t t = registry_tests.size(); t < platform.tested.size(); ++t) {
        const auto found = scan_key_of.find(platform.tested[t]);
        FUZZ_CHECK(found != scan_key_of.end());
        if (previous) FUZZ_CHECK(!(*previous < found->second));
        previous = &found->second;
    }

    // The entry: the export is called with the kind and the pass-through arguments, or E_FAIL.
    FuzzPlatform again = platform;
    again.reads = 0;
    again.tested.clear();
    again.listed.clear();
    spy = {};
    int options = 0, handler = 0;
    const char16_t* folder = u"C:\\Users\\u\\AppData\\Local\\Orvessa\\Night";
    const int32_t result = create_environment_with_options(again, browser ? items[5].c_str() : nullptr, folder,
                                                           &options, &handler);
    if (choice && platform.loads) {
        FUZZ_CHECK(result == 0x1234 && spy.called);
        FUZZ_CHECK(spy.kind == (browser ? 1 : 0));
        FUZZ_CHECK(spy.user_data_folder == folder && spy.options == &options && spy.handler == &handler);
    } else {
        FUZZ_CHECK(result == loader_e_fail && !spy.called);
    }
    FUZZ_CHECK(again.loaded.size() == (choice ? 1u : 0u));
    if (choice) FUZZ_CHECK(again.loaded[0] == choice->dll_path);
    return 0;
}
