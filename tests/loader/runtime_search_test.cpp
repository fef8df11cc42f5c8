// The runtime search over a fake platform: registry order and views, the file test, the version
// folder scan and the call of the runtime's export.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "loader/runtime_search.h"

namespace {

// The tail begins with its own backslash, so tests form an expected path by appending it to a
// folder that has none at its end.
const std::u16string dll_tail = u"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
const std::u16string versions = u"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application";

// Pointers are kept as received, not the text or objects behind them, so a test can check that the
// very same addresses came through.
struct ExportCall {
    bool first;
    int32_t kind;
    const char16_t* user_data_folder;
    void* options;
    void* handler;
};
// The export is reached as a plain function address and has no object to keep state in, so its
// record and its planned result are globals. They outlive each test: one that reads the count or
// relies on the result sets it first.
ExportCall last_call;
int export_calls = 0;
int32_t export_result = 0;

// The parameter list must match the function type through which the loader calls the export. The
// address travels as `void*`, so the compiler can't report a difference.
int32_t fake_export(bool first, int32_t kind, const char16_t* folder, void* options, void* handler) {
    last_call = {first, kind, folder, options, handler};
    ++export_calls;
    return export_result;
}

// A machine described by tables that start empty, so a new object has no registry value, variable,
// folder or file. The lists from `reads` on log what was asked. Logging comes before the lookup,
// so misses are recorded too, and tests can check the order and where the search stopped.
class FakePlatform final : public RuntimePlatform {
public:
    // (hive, view) -> the units the read writes, NUL included.
    std::map<std::pair<RegistryHive, RegistryView>, std::u16string> registry;
    std::map<std::u16string, std::u16string> environment;
    std::map<std::u16string, std::vector<std::u16string>> folders;
    // Compared character by character, so a path with a doubled or missing backslash isn't found.
    std::set<std::u16string> files;
    std::set<std::u16string> loadable;  // DLLs that load and have the export
    std::vector<std::tuple<RegistryHive, RegistryView, std::u16string, std::u16string, std::size_t>> reads;
    std::vector<std::u16string> file_tests;
    std::vector<std::u16string> listed;
    std::vector<std::u16string> loads;

    std::optional<std::u16string> read_registry_string(RegistryHive hive, RegistryView view, std::u16string_view key,
                                                       std::u16string_view value, std::size_t units) override {
        reads.emplace_back(hive, view, std::u16string(key), std::u16string(value), units);
        // The lookup uses hive and view only. A wrong key, value name or buffer size would still
        // find the entry, so the first test checks those through `reads`.
        const auto found = registry.find({hive, view});
        if (found == registry.end()) return std::nullopt;
        return found->second;
    }
    std::optional<std::u16string> environment_variable(std::u16string_view name) override {
        const auto found = environment.find(std::u16string(name));
        if (found == environment.end()) return std::nullopt;
        return found->second;
    }
    std::optional<std::vector<std::u16string>> list_folder(std::u16string_view path) override {
        listed.emplace_back(path);
        const auto found = folders.find(std::u16string(path));
        // A folder without an entry can't be listed; one mapped to an empty vector lists as empty.
        if (found == folders.end()) return std::nullopt;
        return found->second;
    }
    bool is_regular_file(std::u16string_view path) override {
        file_tests.emplace_back(path);
        return files.count(std::u16string(path)) > 0;
    }
    void* load_export(std::u16string_view path, const char* name) override {
        loads.emplace_back(path);
        // Null covers both failures, a DLL that won't load and one without the export. `files`
        // isn't consulted, so a DLL may load here without passing the file test.
        if (std::string(name) != "CreateWebViewEnvironmentWithOptionsInternal") return nullptr;
        return loadable.count(std::u16string(path)) ? reinterpret_cast<void*>(&fake_export) : nullptr;
    }
};

// Adding the character itself appends one unit. A literal `u"\0"` would append nothing, since it's
// read as text that ends at its first NUL.
std::u16string with_nul(std::u16string text) { return text + u'\0'; }

// For readable failure messages. Units from 0x80 up become `?`, so two different non-ASCII texts
// could compare equal; the paths in these tests are ASCII.
std::string utf8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? char(c) : '?';
    return out;
}

TEST(RuntimeSearch, RegistryIsReadInOrderWithTheFixedKeyValueAndBuffer) {
    FakePlatform platform;
    EXPECT_FALSE(choose_runtime_dll(platform, nullptr));
    ASSERT_EQ(platform.reads.size(), 3u);
    const std::pair<RegistryHive, RegistryView> order[] = {{RegistryHive::LocalMachine, RegistryView::Wow32},
                                                           {RegistryHive::LocalMachine, RegistryView::Wow64},
                                                           {RegistryHive::CurrentUser, RegistryView::Default}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& [hive, view, key, value, units] = platform.reads[i];
        EXPECT_EQ(hive, order[i].first);
        EXPECT_EQ(view, order[i].second);
        EXPECT_EQ(key, u"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}");
        EXPECT_EQ(value, u"EBWebView");
        EXPECT_EQ(units, 1024u);
    }
    // Nothing in the registry: the default programs folder is scanned.
    ASSERT_EQ(platform.listed.size(), 1u);
    EXPECT_EQ(platform.listed[0], versions);
}

TEST(RuntimeSearch, RegistrySourcesAreTakenInOrderWhenTheirDllExists) {
    struct Case {
        const char* name;
        std::vector<std::pair<RegistryHive, RegistryView>> registered;  // each points to its own folder
        std::vector<std::size_t> with_dll;                               // indexes into registered
        // An index into `registered`, not the number of the read that found it. For the 64-bit
        // view alone, `chosen` is 0 but `reads` is 2, because the absent 32-bit view is asked
        // first.
        std::optional<std::size_t> chosen;
        std::size_t reads;
    };
    const auto wow32 = std::pair{RegistryHive::LocalMachine, RegistryView::Wow32};
    const auto wow64 = std::pair{RegistryHive::LocalMachine, RegistryView::Wow64};
    const auto user = std::pair{RegistryHive::CurrentUser, RegistryView::Default};
    const Case cases[] = {
        {"only the 32-bit view", {wow32}, {0}, 0, 1},
        {"32-bit view wins over the others", {wow32, wow64, user}, {0, 1, 2}, 0, 1},
        {"stale 32-bit folder passed over", {wow32, wow64}, {1}, 1, 2},
        {"only the 64-bit view", {wow64}, {0}, 0, 2},
        {"per-user runtime", {user}, {0}, 0, 3},
        {"stale machine folders, per-user one", {wow32, wow64, user}, {2}, 2, 3},
        {"every folder stale", {wow32, wow64, user}, {}, std::nullopt, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        std::vector<std::u16string> dlls;
        for (std::size_t i = 0; i < c.registered.size(); ++i) {
            // Gives entry 0 `C:\rt0`, entry 1 `C:\rt1` and so on, so the chosen path tells which
            // place it came from.
            const std::u16string folder = u"C:\\rt" + std::u16string(1, char16_t(u'0' + i));
            platform.registry[c.registered[i]] = with_nul(folder);
            dlls.push_back(folder + dll_tail);
        }
        for (std::size_t i : c.with_dll) platform.files.insert(dlls[i]);
        const auto choice = choose_runtime_dll(platform, nullptr);
        EXPECT_EQ(platform.reads.size(), c.reads);
        if (c.chosen) {
            ASSERT_TRUE(choice);
            EXPECT_EQ(utf8(choice->dll_path), utf8(dlls[*c.chosen]));
            EXPECT_EQ(choice->kind, RuntimeKind::Installed);
            EXPECT_TRUE(platform.listed.empty());
        } else {
            EXPECT_FALSE(choice);
            EXPECT_EQ(platform.listed.size(), 1u);
        }
    }
}

TEST(RuntimeSearch, RegistryTextEndsAtItsFirstNulAndJoinsWithOneBackslash) {
    // `written` is what the registry read returns, `dll` the first path the search must test. For
    // `C:\rt\120.0.2210.91\` with two NULs, the text is cut at the first NUL, and the tail then
    // mustn't double the final backslash. The last row has no NUL and is used to its end.
    struct Case {
        std::u16string written;
        std::u16string dll;
    };
    const std::u16string nul(1, u'\0');
    const Case cases[] = {
        {u"C:\\rt\\120.0.2210.91" + nul, u"C:\\rt\\120.0.2210.91" + dll_tail},
        {u"C:\\rt\\120.0.2210.91\\" + nul, u"C:\\rt\\120.0.2210.91" + dll_tail},
        // A value stored with its own terminating NUL, or with text after a NUL inside it.
        {u"C:\\rt\\120.0.2210.91" + nul + nul, u"C:\\rt\\120.0.2210.91" + dll_tail},
        {u"C:\\rt\\120.0.2210.91\\" + nul + nul, u"C:\\rt\\120.0.2210.91" + dll_tail},
        {u"C:\\rt\\120.0.2210.91" + nul + u"D:\\other" + nul, u"C:\\rt\\120.0.2210.91" + dll_tail},
        {u"C:\\rt\\120.0.2210.91", u"C:\\rt\\120.0.2210.91" + dll_tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.written));
        FakePlatform platform;
        platform.registry[{RegistryHive::LocalMachine, RegistryView::Wow32}] = c.written;
        // The result is ignored: no file exists in this fake, so nothing is chosen. The first file
        // test shows how the text was cut and joined.
        choose_runtime_dll(platform, nullptr);
        ASSERT_FALSE(platform.file_tests.empty());
        EXPECT_EQ(utf8(platform.file_tests[0]), utf8(c.dll));
        EXPECT_EQ(platform.file_tests[0].find(u'\0'), std::u16string::npos);
    }
}

TEST(RuntimeSearch, ARegistryValueWithADoubledNulFindsAndLoadsTheRuntime) {
    FakePlatform platform;
    platform.registry[{RegistryHive::LocalMachine, RegistryView::Wow64}] = u"C:\\rt" + std::u16string(2, u'\0');
    platform.files.insert(u"C:\\rt" + dll_tail);
    platform.loadable = {u"C:\\rt" + dll_tail};
    export_calls = 0;
    export_result = 0;
    EXPECT_EQ(create_environment_with_options(platform, nullptr, u"x", nullptr, nullptr), 0);
    EXPECT_EQ(export_calls, 1);
    ASSERT_EQ(platform.loads.size(), 1u);
    EXPECT_EQ(platform.loads[0], u"C:\\rt" + dll_tail);
    EXPECT_TRUE(platform.listed.empty()) << "found without the folder scan";
}

TEST(RuntimeSearch, VersionFolderNames) {
    struct Case {
        const char16_t* name;
        std::optional<std::array<uint32_t, 4>> version;
    };
    // A name counts when it is exactly four decimal numbers joined by dots, each fitting 32
    // unsigned bits; leading zeros are allowed, signs and spaces aren't. 4294967295 is the largest
    // part accepted. 4294967296 must be refused rather than wrap to 0, and 5000000000 rather than
    // wrap to 705032704.
    const Case cases[] = {
        {u"120.0.2210.91", std::array<uint32_t, 4>{120, 0, 2210, 91}},
        {u"0120.0.0.0", std::array<uint32_t, 4>{120, 0, 0, 0}},
        {u"4294967295.0.0.1", std::array<uint32_t, 4>{4294967295u, 0, 0, 1}},
        {u"0.0.0.0", std::array<uint32_t, 4>{0, 0, 0, 0}},
        {u"120.0.2210", std::nullopt},
        {u"120.0.2210.91.1", std::nullopt},
        {u"120.0.2210.x", std::nullopt},
        {u"120..2210.91", std::nullopt},
        {u".120.0.2210", std::nullopt},
        {u"120.0.2210.91.", std::nullopt},
        {u"5000000000.0.0.0", std::nullopt},
        {u"4294967296.0.0.0", std::nullopt},
        {u"-1.0.0.0", std::nullopt},
        {u"+1.0.0.0", std::nullopt},
        {u"1.0.0.0 ", std::nullopt},
        {u"SetupMetrics", std::nullopt},
        {u"", std::nullopt},
        {u".", std::nullopt},
        {u"..", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.name));
        EXPECT_EQ(parse_version_folder_name(c.name), c.version);
    }
}

TEST(RuntimeSearch, HighestVersionFolderHoldingTheDllIsTaken) {
    FakePlatform platform;
    platform.folders[versions] = {u"119.0.2151.97", u"121.0.2277.83", u"120.0.2210.91", u"SetupMetrics",
                                  u"120.0.2210",    u"999.0.0.0.1",   u"999.x.0.0",     u"5000000000.0.0.0"};
    // 121.0.2277.83 is left without a DLL, so the highest valid version has to be passed over. The
    // malformed names do get one: if they were accepted, a 999 folder would win, so they must be
    // rejected by name.
    for (const char16_t* name : {u"119.0.2151.97", u"120.0.2210.91", u"120.0.2210", u"999.0.0.0.1", u"999.x.0.0",
                                 u"5000000000.0.0.0"}) {
        platform.files.insert(versions + u"\\" + name + dll_tail);
    }
    const auto choice = choose_runtime_dll(platform, nullptr);
    ASSERT_TRUE(choice);
    EXPECT_EQ(utf8(choice->dll_path), utf8(versions + u"\\120.0.2210.91" + dll_tail));
    EXPECT_EQ(choice->kind, RuntimeKind::Installed);
    // Tried from the top: 121 first (no DLL), then 120; the bad names never.
    ASSERT_EQ(platform.file_tests.size(), 2u);
    EXPECT_EQ(utf8(platform.file_tests[0]), utf8(versions + u"\\121.0.2277.83" + dll_tail));
}

TEST(RuntimeSearch, VersionsCompareAsNumbersAndTiesByPath) {
    FakePlatform platform;
    platform.folders[versions] = {u"9.9.9.9", u"10.0.0.0", u"010.0.0.0", u"2.100.0.0"};
    for (const auto& name : platform.folders[versions]) platform.files.insert(versions + u"\\" + name + dll_tail);
    choose_runtime_dll(platform, nullptr);
    // Equal versions 10.0.0.0 and 010.0.0.0 are ordered by path; the scan starts from the end.
    ASSERT_GE(platform.file_tests.size(), 1u);
    EXPECT_EQ(utf8(platform.file_tests[0]), utf8(versions + u"\\10.0.0.0" + dll_tail));

    FakePlatform descending;
    descending.folders[versions] = {u"9.9.9.9", u"10.0.0.0", u"2.100.0.0"};
    // The files end in `-none` instead of the DLL path, so each file test fails and the search
    // shows its whole order.
    for (const auto& name : descending.folders[versions]) descending.files.insert(versions + u"\\" + name + u"-none");
    choose_runtime_dll(descending, nullptr);
    ASSERT_EQ(descending.file_tests.size(), 3u);
    EXPECT_EQ(utf8(descending.file_tests[0]), utf8(versions + u"\\10.0.0.0" + dll_tail));
    EXPECT_EQ(utf8(descending.file_tests[1]), utf8(versions + u"\\9.9.9.9" + dll_tail));
    EXPECT_EQ(utf8(descending.file_tests[2]), utf8(versions + u"\\2.100.0.0" + dll_tail));
}

TEST(RuntimeSearch, ProgramsFolderComesFromTheVariableWhateverItHolds) {
    struct Case {
        const char* name;
        // No value means the variable isn't set and the default folder is used. An empty string is
        // a set variable: it's joined as it is, giving a path that begins with a backslash.
        std::optional<std::u16string> variable;
        std::u16string listed;
    };
    const Case cases[] = {
        {"absent", std::nullopt, versions},
        {"set", u"D:\\Apps", u"D:\\Apps\\Microsoft\\EdgeWebView\\Application"},
        {"set with a trailing backslash", u"D:\\Apps\\", u"D:\\Apps\\Microsoft\\EdgeWebView\\Application"},
        {"empty", u"", u"\\Microsoft\\EdgeWebView\\Application"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        if (c.variable) platform.environment[u"ProgramFiles(x86)"] = *c.variable;
        EXPECT_FALSE(choose_runtime_dll(platform, nullptr));
        ASSERT_EQ(platform.listed.size(), 1u);
        EXPECT_EQ(utf8(platform.listed[0]), utf8(c.listed));
    }
}

TEST(RuntimeSearch, AnEmptyOrUnlistableVersionsFolderFindsNothing) {
    FakePlatform unlistable;
    EXPECT_FALSE(choose_runtime_dll(unlistable, nullptr));
    FakePlatform empty;
    empty.folders[versions] = {};
    EXPECT_FALSE(choose_runtime_dll(empty, nullptr));
    EXPECT_TRUE(empty.file_tests.empty());
}

TEST(RuntimeSearch, BrowserFolderIsUsedWithoutSearchOrFileTest) {
    FakePlatform platform;
    // A usable runtime is registered as well, so a search made in spite of the given folder would
    // show in the logs. The DLL under `D:\Fixed` isn't in `files` but is chosen all the same.
    platform.registry[{RegistryHive::LocalMachine, RegistryView::Wow32}] = with_nul(u"C:\\rt");
    platform.files.insert(u"C:\\rt" + dll_tail);
    const auto choice = choose_runtime_dll(platform, u"D:\\Fixed\\130.0.0.0");
    ASSERT_TRUE(choice);
    EXPECT_EQ(utf8(choice->dll_path), utf8(u"D:\\Fixed\\130.0.0.0" + dll_tail));
    EXPECT_EQ(choice->kind, RuntimeKind::Folder);
    EXPECT_TRUE(platform.reads.empty());
    EXPECT_TRUE(platform.file_tests.empty());
    EXPECT_TRUE(platform.listed.empty());
}

TEST(RuntimeLoader, CallsTheExportWithTrueTheKindAndThePassThroughArguments) {
    struct Case {
        const char* name;
        const char16_t* browser_folder;
        int32_t kind;
    };
    const Case cases[] = {{"searched", nullptr, 0}, {"browser folder", u"D:\\Fixed", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        platform.registry[{RegistryHive::CurrentUser, RegistryView::Default}] = with_nul(u"C:\\rt");
        platform.files.insert(u"C:\\rt" + dll_tail);
        // Both DLLs can load, so the expected `kind` follows from the route taken: 0 for the
        // registry search, 1 for the given folder.
        platform.loadable = {u"C:\\rt" + dll_tail, u"D:\\Fixed" + dll_tail};
        const char16_t* folder = u"C:\\Users\\u\\AppData\\Local\\Orvessa\\Night";
        int options = 0, handler = 0;
        export_calls = 0;
        // Neither 0 nor a failure code, so a loader that turned success into 0 would be caught.
        export_result = 0x12345;
        const int32_t result = create_environment_with_options(platform, c.browser_folder, folder, &options, &handler);
        EXPECT_EQ(result, 0x12345);
        // Fatal, because without a call `last_call` would still hold the arguments of an earlier
        // one.
        ASSERT_EQ(export_calls, 1);
        EXPECT_TRUE(last_call.first);
        EXPECT_EQ(last_call.kind, c.kind);
        // Compares addresses, not text: the caller's string must be handed on without a copy.
        EXPECT_EQ(last_call.user_data_folder, folder);
        EXPECT_EQ(last_call.options, &options);
        EXPECT_EQ(last_call.handler, &handler);
    }
}

TEST(RuntimeLoader, FailuresOfTheLoaderAreEFailAndCallNothing) {
    struct Case {
        const char* name;
        bool installed;
        bool loadable;
        const char16_t* browser_folder;
    };
    const Case cases[] = {
        {"no runtime anywhere", false, false, nullptr},
        {"DLL does not load or lacks the export", true, false, nullptr},
        {"browser folder without the DLL", false, false, u"D:\\Missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        if (c.installed) {
            platform.registry[{RegistryHive::LocalMachine, RegistryView::Wow64}] = with_nul(u"C:\\rt");
            platform.files.insert(u"C:\\rt" + dll_tail);
        }
        export_calls = 0;
        EXPECT_EQ(create_environment_with_options(platform, c.browser_folder, u"x", nullptr, nullptr),
                  int32_t(0x80004005u));
        EXPECT_EQ(export_calls, 0);
        if (c.browser_folder) {
            // One load, of the given folder's DLL: its failure mustn't be followed by a second
            // attempt elsewhere.
            ASSERT_EQ(platform.loads.size(), 1u);
            EXPECT_EQ(utf8(platform.loads[0]), utf8(std::u16string(c.browser_folder) + dll_tail));
        }
    }
}

TEST(RuntimeLoader, AFailingExportResultIsReturnedUnchanged) {
    FakePlatform platform;
    platform.loadable = {u"D:\\Fixed" + dll_tail};
    // A failure code other than E_FAIL, so the export's own result can be told from the loader's.
    // It stays in the global after this test.
    export_result = int32_t(0x8007139Fu);
    EXPECT_EQ(create_environment_with_options(platform, u"D:\\Fixed", nullptr, nullptr, nullptr), int32_t(0x8007139Fu));
}

}  // namespace
