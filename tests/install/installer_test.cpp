// The installer's decisions over a fake platform: what counts as installed, which question, the
// elevated copy and its fallback, the copy over a target in use, and choosing the screen saver.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "common/text.h"
#include "install/installer.h"

namespace {

const std::u16string downloaded = u"C:\\Users\\u\\Downloads\\OrvessaNight.scr";
const std::u16string system_copy = u"C:\\Windows\\System32\\OrvessaNight.scr";
const std::u16string user_folder = u"C:\\Users\\u\\AppData\\Local\\Programs\\Orvessa Night";
const std::u16string user_copy = user_folder + u"\\OrvessaNight.scr";
const std::u16string zone = u":Zone.Identifier";
constexpr int answer_no = 7, answer_cancel = 2, answer_ok = 1;
const std::string install_question =
    "Use Orvessa Night as your screen saver?\n\nWindows will ask for permission to add it to the screen saver list. "
    "Choose No to just watch it now.";
const std::string update_question =
    "Update Orvessa Night to this version?\n\nWindows will ask for permission. Choose No to just watch it now.";

std::string utf8(std::u16string_view text) { return utf16_to_utf8(text); }

struct DesktopValue {
    bool reg_sz = true;
    std::u16string data;  // as stored, NUL included when the writer added one
};

// A small Windows: files and folders by their final path, other spellings of them, the desktop
// registry values, and a record of every call that changes something.
class FakePlatform final : public InstallPlatform {
public:
    std::map<std::u16string, std::u16string> environment = {{u"SystemRoot", u"C:\\Windows"},
                                                             {u"LOCALAPPDATA", u"C:\\Users\\u\\AppData\\Local"}};
    std::u16string temp = u"C:\\Users\\u\\AppData\\Local\\Temp\\";
    std::optional<std::u16string> running = downloaded;
    std::map<std::u16string, std::string> files;
    std::set<std::u16string> folders = {u"C:", u"C:\\Windows", u"C:\\Windows\\System32", u"C:\\Users",
                                        u"C:\\Users\\u", u"C:\\Users\\u\\Downloads", u"C:\\Users\\u\\AppData",
                                        u"C:\\Users\\u\\AppData\\Local", u"D:", u"D:\\Savers"};
    std::map<std::u16string, std::u16string> spellings;  // another path -> the final path it resolves to
    std::set<std::u16string> in_use;                     // neither overwritten nor deleted; renaming works
    std::set<std::u16string> unreadable;
    std::set<int> failing_copies;  // attempts (from 1) that fail whatever the target
    std::set<int> failing_moves;
    std::set<std::u16string> failing_writes;
    std::map<std::u16string, DesktopValue> desktop;
    std::function<ElevatedRun(FakePlatform&)> worker = [](FakePlatform&) { return ElevatedRun{}; };
    std::vector<int> answers;  // for the questions, in order; errors are answered OK

    std::vector<std::pair<std::u16string, uint32_t>> asked;
    std::vector<std::pair<std::u16string, std::u16string>> copies, moves, elevated, opened;
    std::vector<std::u16string> deleted, delayed, created, written;
    std::vector<std::size_t> read_buffers;
    int copy_attempts = 0, move_attempts = 0, spi_calls = 0;

    FakePlatform() { files[downloaded] = "MZ new build"; }

    std::u16string resolve(std::u16string_view path) const {
        const auto other = spellings.find(std::u16string(path));
        return other == spellings.end() ? std::u16string(path) : other->second;
    }
    static std::u16string parent(std::u16string_view path) {
        const auto slash = path.rfind(u'\\');
        return std::u16string(slash == std::u16string_view::npos ? u"" : path.substr(0, slash));
    }

    std::optional<std::u16string> environment_variable(std::u16string_view name) override {
        const auto found = environment.find(std::u16string(name));
        if (found == environment.end()) return std::nullopt;
        return found->second;
    }
    std::u16string temporary_folder() override { return temp; }
    std::optional<std::u16string> running_file() override { return running; }
    uint32_t process_id() override { return 4242; }

    std::optional<std::u16string> final_path(std::u16string_view path) override {
        const std::u16string entry = resolve(path);
        if (!files.count(entry) && !folders.count(entry)) return std::nullopt;
        return u"\\\\?\\" + entry;
    }
    bool is_regular_file(std::u16string_view path) override { return files.count(resolve(path)) > 0; }
    std::optional<std::string> read_file(std::u16string_view path) override {
        const std::u16string entry = resolve(path);
        if (unreadable.count(entry) || !files.count(entry)) return std::nullopt;
        return files[entry];
    }
    void create_folders(std::u16string_view path) override {
        created.emplace_back(path);
        for (std::u16string folder(path); !folder.empty(); folder = parent(folder)) folders.insert(folder);
    }
    bool copy_file(std::u16string_view from, std::u16string_view to) override {
        copies.emplace_back(from, to);
        const std::u16string source = resolve(from), target = resolve(to);
        if (failing_copies.count(++copy_attempts) || in_use.count(target) || !files.count(source) ||
            !folders.count(parent(target)) || folders.count(target)) {
            return false;
        }
        files[target] = files[source];
        // Windows copies the file's streams with it.
        files.erase(target + zone);
        if (files.count(source + zone)) files[target + zone] = files[source + zone];
        return true;
    }
    bool move_file(std::u16string_view from, std::u16string_view to) override {
        moves.emplace_back(from, to);
        const std::u16string source = resolve(from), target = resolve(to);
        if (failing_moves.count(++move_attempts) || !files.count(source) || in_use.count(target)) return false;
        files[target] = files[source];
        files.erase(source);
        if (in_use.erase(source)) in_use.insert(target);
        return true;
    }
    bool delete_file(std::u16string_view path) override {
        deleted.emplace_back(path);
        const std::u16string entry = resolve(path);
        return !in_use.count(entry) && files.erase(entry) > 0;
    }
    void delete_at_restart(std::u16string_view path) override { delayed.emplace_back(path); }

    // As RegGetValueW with RRF_RT_REG_SZ: the type must match and the text with its NUL must fit.
    std::optional<std::u16string> read_desktop_value(std::u16string_view name, std::size_t units) override {
        read_buffers.push_back(units);
        const auto found = desktop.find(std::u16string(name));
        if (found == desktop.end() || !found->second.reg_sz) return std::nullopt;
        std::u16string text = found->second.data;
        if (text.empty() || text.back() != u'\0') text += u'\0';
        if (text.size() > units) return std::nullopt;
        return text;
    }
    bool write_desktop_value(std::u16string_view name, std::u16string_view data) override {
        written.emplace_back(name);
        if (failing_writes.count(std::u16string(name))) return false;
        desktop[std::u16string(name)] = {true, std::u16string(data)};
        return true;
    }
    void set_screen_saver_active() override { ++spi_calls; }
    ElevatedRun run_elevated(std::u16string_view file, std::u16string_view parameters) override {
        elevated.emplace_back(file, parameters);
        return worker(*this);
    }
    void shell_open(std::u16string_view file, std::u16string_view parameters) override {
        opened.emplace_back(file, parameters);
    }
    int ask(std::u16string_view text, uint32_t style) override {
        asked.emplace_back(text, style);
        if (style != ask_question_style) return answer_ok;
        const std::size_t questions = std::count_if(asked.begin(), asked.end(),
                                                    [](const auto& a) { return a.second == ask_question_style; });
        return questions <= answers.size() ? answers[questions - 1] : answer_no;
    }

    std::optional<std::u16string> desktop_data(std::u16string_view name) const {
        const auto found = desktop.find(std::u16string(name));
        if (found == desktop.end()) return std::nullopt;
        return found->second.data;
    }
};

// The elevated copy as it behaves when it works: the running file lands at the system target.
ElevatedRun worker_installs(FakePlatform& platform) {
    platform.files[system_copy] = platform.files[*platform.running];
    return {true, 0u};
}

std::u16string with_nul(std::u16string_view text) { return std::u16string(text) + u'\0'; }

void expect_nothing_changed(const FakePlatform& platform) {
    EXPECT_TRUE(platform.copies.empty());
    EXPECT_TRUE(platform.moves.empty());
    EXPECT_TRUE(platform.deleted.empty());
    EXPECT_TRUE(platform.elevated.empty());
    EXPECT_TRUE(platform.opened.empty());
    EXPECT_TRUE(platform.written.empty());
    EXPECT_EQ(platform.spi_calls, 0);
}

void expect_chosen(const FakePlatform& platform, std::u16string_view installed) {
    EXPECT_EQ(utf8(platform.desktop_data(u"SCRNSAVE.EXE").value_or(u"(none)")), utf8(with_nul(installed)));
    EXPECT_EQ(platform.desktop_data(u"ScreenSaveActive"), std::u16string(u"1", 2));
    EXPECT_EQ(platform.spi_calls, 1);
    ASSERT_EQ(platform.opened.size(), 1u);
    EXPECT_EQ(platform.opened[0].first, u"control.exe");
    EXPECT_EQ(platform.opened[0].second, u"desk.cpl,,@screensaver");
}

TEST(InstallTargets, ComeFromTheVariablesOrTheirFallbacks) {
    struct Case {
        const char* name;
        std::optional<std::u16string> system_root, local_app_data;
        std::u16string system, user;
    };
    const Case cases[] = {
        {"both set", u"D:\\Win", u"E:\\Local", u"D:\\Win\\System32\\OrvessaNight.scr",
         u"E:\\Local\\Programs\\Orvessa Night\\OrvessaNight.scr"},
        {"trailing backslashes", u"D:\\Win\\", u"E:\\Local\\", u"D:\\Win\\System32\\OrvessaNight.scr",
         u"E:\\Local\\Programs\\Orvessa Night\\OrvessaNight.scr"},
        {"neither set", std::nullopt, std::nullopt, u"C:\\Windows\\System32\\OrvessaNight.scr",
         u"C:\\Users\\u\\AppData\\Local\\Temp\\Programs\\Orvessa Night\\OrvessaNight.scr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        platform.environment.clear();
        if (c.system_root) platform.environment[u"SystemRoot"] = *c.system_root;
        if (c.local_app_data) platform.environment[u"LOCALAPPDATA"] = *c.local_app_data;
        EXPECT_EQ(utf8(system_target(platform)), utf8(c.system));
        EXPECT_EQ(utf8(user_target(platform)), utf8(c.user));
    }
    EXPECT_EQ(utf8(old_copy_name(system_copy, 4242)), "C:\\Windows\\System32\\OrvessaNight.scr.old-4242");
}

TEST(SameFile, ComparesFinalPathsOfExistingEntries) {
    FakePlatform platform;
    platform.files[system_copy] = "x";
    platform.spellings[u"C:\\WINDOWS\\SYSTEM32\\ORVESS~1.SCR"] = system_copy;
    platform.files[u"C:\\windows\\system32\\orvessanight.scr"] = "x";
    EXPECT_TRUE(same_file(platform, system_copy, system_copy));
    EXPECT_TRUE(same_file(platform, u"C:\\WINDOWS\\SYSTEM32\\ORVESS~1.SCR", system_copy));
    EXPECT_FALSE(same_file(platform, downloaded, system_copy));
    EXPECT_FALSE(same_file(platform, user_copy, user_copy)) << "a missing file is nobody's twin";
    EXPECT_FALSE(same_file(platform, u"C:\\windows\\system32\\orvessanight.scr", system_copy))
        << "final paths compare with case";
}

// Each case sets up a world in which the running file is the installed screen saver.
TEST(OfferInstall, RunsAtOnceWhenTheRunningFileIsInstalled) {
    const std::u16string long_path = u"D:\\Savers\\" + std::u16string(1009, u'n') + u".scr";  // 1,023 units and the NUL
    struct Case {
        const char* name;
        std::function<void(FakePlatform&)> arrange;
    };
    const Case cases[] = {
        {"run from the system target",
         [](FakePlatform& p) {
             p.files[system_copy] = "MZ new build";
             p.running = system_copy;
         }},
        {"run from the per-user target",
         [](FakePlatform& p) {
             p.folders.insert(user_folder);
             p.files[user_copy] = "MZ new build";
             p.running = user_copy;
         }},
        {"run from the system target by its short name",
         [](FakePlatform& p) {
             p.files[system_copy] = "MZ new build";
             p.spellings[u"C:\\WINDOWS\\SYSTEM32\\ORVESS~1.SCR"] = system_copy;
             p.running = u"C:\\WINDOWS\\SYSTEM32\\ORVESS~1.SCR";
         }},
        {"run from the path SCRNSAVE.EXE names",
         [](FakePlatform& p) {
             p.files[u"D:\\Savers\\night.scr"] = "MZ another build";
             p.running = u"D:\\Savers\\night.scr";
             p.files[system_copy] = "MZ new build";
             p.desktop[u"SCRNSAVE.EXE"] = {true, with_nul(u"D:\\Savers\\night.scr")};
         }},
        {"SCRNSAVE.EXE names it by another spelling and without a NUL",
         [](FakePlatform& p) {
             p.spellings[u"C:\\USERS\\U\\DOWNLO~1\\ORVESS~1.SCR"] = downloaded;
             p.desktop[u"SCRNSAVE.EXE"] = {true, u"C:\\USERS\\U\\DOWNLO~1\\ORVESS~1.SCR"};
         }},
        {"SCRNSAVE.EXE of 1,023 units fits the buffer with its NUL",
         [long_path](FakePlatform& p) {
             p.files[long_path] = "MZ another build";
             p.running = long_path;
             p.desktop[u"SCRNSAVE.EXE"] = {true, with_nul(long_path)};
         }},
        {"a byte-identical copy of the system copy", [](FakePlatform& p) { p.files[system_copy] = "MZ new build"; }},
        {"a byte-identical copy of the per-user copy",
         [](FakePlatform& p) {
             p.folders.insert(user_folder);
             p.files[user_copy] = "MZ new build";
             p.files[system_copy] = "MZ older build";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        c.arrange(platform);
        EXPECT_EQ(offer_install(platform), InstallOffer::Run);
        EXPECT_TRUE(platform.asked.empty());
        expect_nothing_changed(platform);
    }
}

TEST(OfferInstall, AsksWhichQuestionFitsAndRunsOnNoOrAClosedBox) {
    struct Case {
        const char* name;
        std::function<void(FakePlatform&)> arrange;
        std::string question;
    };
    const Case cases[] = {
        {"nothing installed", [](FakePlatform&) {}, install_question},
        {"a system copy that differs in one byte", [](FakePlatform& p) { p.files[system_copy] = "MZ new buile"; },
         update_question},
        {"a per-user copy that differs",
         [](FakePlatform& p) {
             p.folders.insert(user_folder);
             p.files[user_copy] = "MZ new build, longer";
         },
         update_question},
        {"a folder where the system copy would be", [](FakePlatform& p) { p.folders.insert(system_copy); },
         install_question},
        {"the running file cannot be read", [](FakePlatform& p) {
             p.files[system_copy] = "MZ new build";
             p.unreadable.insert(downloaded);
         },
         update_question},
        {"the system copy cannot be read", [](FakePlatform& p) {
             p.files[system_copy] = "MZ new build";
             p.unreadable.insert(system_copy);
         },
         update_question},
        {"the running file is not known", [](FakePlatform& p) { p.running.reset(); }, install_question},
        {"SCRNSAVE.EXE names a missing file",
         [](FakePlatform& p) { p.desktop[u"SCRNSAVE.EXE"] = {true, with_nul(u"D:\\Savers\\gone.scr")}; },
         install_question},
        {"SCRNSAVE.EXE names it in a value of another type",
         [](FakePlatform& p) { p.desktop[u"SCRNSAVE.EXE"] = {false, with_nul(downloaded)}; }, install_question},
        {"SCRNSAVE.EXE names it in a value longer than 1,024 units",
         [](FakePlatform& p) {
             const std::u16string longer = u"D:\\Savers\\" + std::u16string(1010, u'n') + u".scr";  // 1,024 units and the NUL
             p.spellings[longer] = downloaded;
             p.desktop[u"SCRNSAVE.EXE"] = {true, with_nul(longer)};
         },
         install_question},
    };
    for (const Case& c : cases) {
        for (const int answer : {answer_no, answer_cancel, 0}) {
            SCOPED_TRACE(std::string(c.name) + ", answer " + std::to_string(answer));
            FakePlatform platform;
            c.arrange(platform);
            platform.answers = {answer};
            EXPECT_EQ(offer_install(platform), InstallOffer::Run);
            ASSERT_EQ(platform.asked.size(), 1u);
            EXPECT_EQ(utf8(platform.asked[0].first), c.question);
            EXPECT_EQ(platform.asked[0].second, 0x24u);
            expect_nothing_changed(platform);
            for (const std::size_t units : platform.read_buffers) EXPECT_EQ(units, 1024u);
        }
    }
}

TEST(OfferInstall, AnElevatedInstallChoosesTheSystemCopyAndDropsThePerUserOne) {
    for (const bool earlier_fallback : {true, false}) {
        SCOPED_TRACE(earlier_fallback ? "with a per-user copy" : "without a per-user copy");
        FakePlatform platform;
        if (earlier_fallback) {
            platform.folders.insert(user_folder);
            platform.files[user_copy] = "MZ older build";
        }
        platform.answers = {ask_answer_yes};
        platform.worker = worker_installs;
        EXPECT_EQ(offer_install(platform), InstallOffer::Done);
        ASSERT_EQ(platform.elevated.size(), 1u);
        EXPECT_EQ(utf8(platform.elevated[0].first), utf8(downloaded));
        EXPECT_EQ(platform.elevated[0].second, u"/install-system");
        EXPECT_EQ(utf8(platform.asked.at(0).first),
                  earlier_fallback ? update_question : install_question);
        EXPECT_EQ(platform.asked.size(), 1u) << "no message after the question";
        EXPECT_FALSE(platform.files.count(user_copy));
        EXPECT_EQ(platform.deleted, std::vector<std::u16string>{user_copy});
        EXPECT_TRUE(platform.copies.empty()) << "the elevated copy did the copying";
        expect_chosen(platform, system_copy);
    }
}

TEST(OfferInstall, TheElevatedCopyFailingInAnyWayInstallsForTheUser) {
    struct Case {
        const char* name;
        std::function<ElevatedRun(FakePlatform&)> worker;
    };
    const Case cases[] = {
        {"elevation declined, the call failed or gave no process", [](FakePlatform&) { return ElevatedRun{}; }},
        {"exit code 1", [](FakePlatform& p) {
             worker_installs(p);
             return ElevatedRun{true, 1u};
         }},
        {"exit code unreadable", [](FakePlatform& p) {
             worker_installs(p);
             return ElevatedRun{true, std::nullopt};
         }},
        {"exit code 0 but no system copy", [](FakePlatform&) { return ElevatedRun{true, 0u}; }},
        {"exit code 0 and a folder at the system target", [](FakePlatform& p) {
             p.folders.insert(system_copy);
             return ElevatedRun{true, 0u};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        platform.files[downloaded + zone] = "[ZoneTransfer]\r\nZoneId=3\r\n";
        platform.answers = {ask_answer_yes};
        platform.worker = c.worker;
        EXPECT_EQ(offer_install(platform), InstallOffer::Done);
        EXPECT_EQ(platform.elevated.size(), 1u);
        EXPECT_EQ(platform.asked.size(), 1u) << "the fallback is silent";
        EXPECT_EQ(platform.files[user_copy], "MZ new build");
        EXPECT_FALSE(platform.files.count(user_copy + zone)) << "the installed copy keeps no download mark";
        EXPECT_EQ(platform.created, std::vector<std::u16string>{user_folder});
        expect_chosen(platform, user_copy);
    }
}

TEST(OfferInstall, AFailedInstallIsReportedAndTheRunEnds) {
    struct Case {
        const char* name;
        std::function<void(FakePlatform&)> arrange;
        std::size_t elevated;
    };
    const Case cases[] = {
        {"the per-user copy and its move aside fail",
         [](FakePlatform& p) {
             p.folders.insert(user_folder);
             p.files[user_copy] = "MZ older build";
             p.failing_copies = {1, 2};
             p.failing_moves = {1};
         },
         1},
        {"the per-user folder cannot hold a file", [](FakePlatform& p) { p.folders.insert(user_copy); }, 1},
        {"the running file is not known", [](FakePlatform& p) { p.running.reset(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        c.arrange(platform);
        platform.answers = {ask_answer_yes};
        EXPECT_EQ(offer_install(platform), InstallOffer::Done);
        EXPECT_EQ(platform.elevated.size(), c.elevated);
        ASSERT_EQ(platform.asked.size(), 2u);
        EXPECT_EQ(utf8(platform.asked[1].first), "Orvessa Night could not be installed.");
        EXPECT_EQ(platform.asked[1].second, 0x10u);
        EXPECT_FALSE(platform.desktop_data(u"SCRNSAVE.EXE"));
        EXPECT_TRUE(platform.opened.empty());
        EXPECT_EQ(platform.spi_calls, 0);
    }
}

TEST(OfferInstall, ScreenSaverThatCannotBeChosenIsReported) {
    for (const char16_t* failing : {u"SCRNSAVE.EXE", u"ScreenSaveActive"}) {
        SCOPED_TRACE(utf8(failing));
        FakePlatform platform;
        platform.answers = {ask_answer_yes};
        platform.worker = worker_installs;
        platform.failing_writes = {failing};
        EXPECT_EQ(offer_install(platform), InstallOffer::Done);
        ASSERT_EQ(platform.asked.size(), 2u);
        EXPECT_EQ(utf8(platform.asked[1].first), "Orvessa Night could not be chosen as the screen saver.");
        EXPECT_EQ(platform.asked[1].second, 0x10u);
        EXPECT_EQ(platform.spi_calls, 1);
        EXPECT_TRUE(platform.opened.empty());
        // Without a chosen screen saver there is nothing to make active.
        const std::vector<std::u16string> tried = failing == std::u16string_view(u"SCRNSAVE.EXE")
                                                      ? std::vector<std::u16string>{u"SCRNSAVE.EXE"}
                                                      : std::vector<std::u16string>{u"SCRNSAVE.EXE", u"ScreenSaveActive"};
        EXPECT_EQ(platform.written, tried);
    }
}

TEST(ChooseScreenSaver, WritesNulTerminatedTextsWithUnpairedSurrogatesReplaced) {
    FakePlatform platform;
    const std::u16string odd = u"D:\\Savers\\night" + std::u16string(1, char16_t(0xD800)) + u".scr";
    choose_screen_saver(platform, odd);
    expect_chosen(platform, u"D:\\Savers\\night\uFFFD.scr");
    EXPECT_TRUE(set_desktop_string(platform, u"Other", u""));
    EXPECT_EQ(platform.desktop_data(u"Other"), std::u16string(1, u'\0'));
}

TEST(InstallFile, CopiesIntoNewFoldersAndDropsTheDownloadMark) {
    FakePlatform platform;
    platform.files[downloaded + zone] = "[ZoneTransfer]\r\nZoneId=3\r\n";
    EXPECT_TRUE(install_file(platform, user_copy));
    EXPECT_EQ(platform.files[user_copy], "MZ new build");
    EXPECT_EQ(platform.created, std::vector<std::u16string>{user_folder});
    EXPECT_FALSE(platform.files.count(user_copy + zone));
    EXPECT_TRUE(platform.files.count(downloaded + zone)) << "the download keeps its own mark";
    EXPECT_TRUE(platform.moves.empty());
}

TEST(InstallFile, ReplacesAnExistingCopyInPlace) {
    FakePlatform platform;
    platform.files[system_copy] = "MZ older build";
    platform.files[system_copy + zone] = "[ZoneTransfer]";
    EXPECT_TRUE(install_file(platform, system_copy));
    EXPECT_EQ(platform.files[system_copy], "MZ new build");
    EXPECT_FALSE(platform.files.count(system_copy + zone));
    EXPECT_TRUE(platform.moves.empty());
    EXPECT_TRUE(platform.delayed.empty());
}

TEST(InstallFile, OntoItselfSucceedsWithoutCopying) {
    FakePlatform platform;
    platform.files[system_copy] = "MZ new build";
    platform.files[system_copy + zone] = "[ZoneTransfer]";
    platform.running = u"C:\\WINDOWS\\SYSTEM32\\ORVESS~1.SCR";
    platform.spellings[*platform.running] = system_copy;
    EXPECT_EQ(install_system_worker(platform), 0);
    EXPECT_TRUE(platform.copies.empty());
    EXPECT_TRUE(platform.created.empty());
    EXPECT_TRUE(platform.deleted.empty()) << "nothing done, nothing cleaned";
}

TEST(InstallFile, MovesATargetInUseAsideAndRemovesItNowOrAtRestart) {
    const std::u16string old_copy = system_copy + u".old-4242";
    for (const bool still_running : {true, false}) {
        SCOPED_TRACE(still_running ? "the old copy runs" : "the target only refused the copy");
        FakePlatform platform;
        platform.files[system_copy] = "MZ older build";
        platform.files[old_copy] = "left by an earlier update of the same process number";
        if (still_running) {
            platform.in_use.insert(system_copy);
        } else {
            platform.failing_copies = {1};
        }
        EXPECT_TRUE(install_file(platform, system_copy));
        EXPECT_EQ(platform.files[system_copy], "MZ new build");
        ASSERT_EQ(platform.moves.size(), 1u);
        EXPECT_EQ(utf8(platform.moves[0].second), utf8(old_copy));
        EXPECT_EQ(platform.copies.size(), 2u);
        if (still_running) {
            EXPECT_EQ(platform.files[old_copy], "MZ older build");
            EXPECT_EQ(platform.delayed, std::vector<std::u16string>{old_copy});
        } else {
            EXPECT_FALSE(platform.files.count(old_copy));
            EXPECT_TRUE(platform.delayed.empty());
        }
        EXPECT_EQ(platform.deleted.back(), system_copy + zone);
    }
}

TEST(InstallFile, AFailedUpdateLeavesTheOldCopyWhereItWas) {
    const std::u16string old_copy = system_copy + u".old-4242";
    struct Case {
        const char* name;
        std::set<int> failing_copies, failing_moves;
        std::size_t moves;
        bool old_at_target;
    };
    const Case cases[] = {
        {"the move aside fails", {1}, {1}, 1, true},
        {"the second copy fails: the old copy comes back", {1, 2}, {}, 2, true},
        {"the second copy and the move back fail", {1, 2}, {2}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        platform.files[system_copy] = "MZ older build";
        platform.failing_copies = c.failing_copies;
        platform.failing_moves = c.failing_moves;
        EXPECT_FALSE(install_file(platform, system_copy));
        EXPECT_EQ(platform.moves.size(), c.moves);
        if (c.moves == 2) EXPECT_EQ(platform.moves[1], std::make_pair(old_copy, system_copy));
        EXPECT_EQ(platform.files.count(system_copy) ? platform.files[system_copy] : "(missing)",
                  c.old_at_target ? "MZ older build" : "(missing)");
        EXPECT_EQ(platform.files.count(old_copy) > 0, !c.old_at_target);
        EXPECT_TRUE(platform.delayed.empty());
        EXPECT_FALSE(std::count(platform.deleted.begin(), platform.deleted.end(), system_copy + zone));
    }
}

TEST(InstallSystemWorker, ExitsWithZeroOnlyWhenTheSystemCopyIsInPlace) {
    FakePlatform works;
    EXPECT_EQ(install_system_worker(works), 0);
    EXPECT_EQ(works.files[system_copy], "MZ new build");

    FakePlatform unknown;
    unknown.running.reset();
    EXPECT_EQ(install_system_worker(unknown), 1);

    FakePlatform refused;
    refused.files[system_copy] = "MZ older build";
    refused.failing_copies = {1, 2};
    EXPECT_EQ(install_system_worker(refused), 1);
    EXPECT_EQ(refused.files[system_copy], "MZ older build");
}

}  // namespace
