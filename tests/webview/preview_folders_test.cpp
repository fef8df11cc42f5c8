#include "webview/preview_folders.h"

#include <gtest/gtest.h>

#include <map>

#include "common/text.h"

namespace {

std::u16string u(const char* text) { return utf8_to_utf16(text); }

TEST(PreviewFolderName, NamesTheProcessAndRoundTrips) {
    EXPECT_EQ(preview_folder_name({4242, 133503921234567890ull}), u"4242-133503921234567890");
    for (const PreviewOwner owner : {PreviewOwner{0, 0}, PreviewOwner{1, 1}, PreviewOwner{4294967295u, 18446744073709551615ull}}) {
        SCOPED_TRACE(owner.process_id);
        EXPECT_EQ(parse_preview_folder_name(preview_folder_name(owner)), owner);
    }
}

TEST(PreviewFolderName, OnlyItsOwnFormParses) {
    const struct {
        const char* name;
        bool parses;
    } cases[] = {
        {"12-34", true},
        {"0-0", true},
        {"4294967295-1", true},
        {"4294967296-1", false},  // beyond a process ID
        {"1-18446744073709551615", true},
        {"1-18446744073709551616", false},
        {"012-34", false},  // another spelling of a name this program writes otherwise
        {"12-034", false},
        {"12", false},
        {"12-", false},
        {"-34", false},
        {"+12-34", false},
        {"12-34-56", false},
        {"12 -34", false},
        {"12-34 ", false},
        {"EBWebView", false},  // what the runtime keeps in a folder of its own
        {"", false},
        {"\xef\xbc\x91-2", false},  // a full-width digit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_preview_folder_name(u(c.name)).has_value(), c.parses);
    }
}

TEST(StalePreviewFolders, OnlyFoldersOfPreviewsThatNoLongerRun) {
    const PreviewOwner self{10, 1000};
    // ID -> what the system says now.
    const std::map<uint32_t, ProcessLook> processes = {
        {10, {ProcessLook::Running, 1000}},  // this preview
        {20, {ProcessLook::Running, 2000}},  // another preview, still running
        {30, {ProcessLook::Running, 9999}},  // the ID now names a later process
        {50, {ProcessLook::Unknown}},        // exists, cannot be asked
    };
    const LookUpProcess look_up = [&](uint32_t id) {
        const auto found = processes.find(id);
        return found == processes.end() ? ProcessLook{ProcessLook::Gone} : found->second;
    };
    const struct {
        const char* name;
        bool removed;
    } cases[] = {
        {"10-1000", false},  // its own
        {"10-999", true},    // an earlier process with this preview's ID
        {"20-2000", false},  // in use
        {"30-3000", true},   // ID reused
        {"40-4000", true},   // gone
        {"50-5000", false},  // not known to be gone
        {"EBWebView", false},
        {"040-4000", false},
    };
    std::vector<std::u16string> names;
    std::vector<std::u16string> expected;
    for (const auto& c : cases) {
        names.push_back(u(c.name));
        if (c.removed) expected.push_back(u(c.name));
    }
    EXPECT_EQ(stale_preview_folders(names, self, look_up), expected);
}

TEST(StalePreviewFolders, AsksOnlyAboutItsOwnNames) {
    std::vector<uint32_t> asked;
    const LookUpProcess look_up = [&](uint32_t id) {
        asked.push_back(id);
        return ProcessLook{ProcessLook::Gone};
    };
    EXPECT_TRUE(stale_preview_folders({u"EBWebView", u"7-7", u"x-1"}, {7, 7}, look_up).empty());
    EXPECT_TRUE(asked.empty());
}

TEST(CleaningStep, NeverGoesThroughALink) {
    const struct {
        const char* name;
        EntryLook look;
        CleaningStep step;
    } cases[] = {
        {"a plain folder", {true, true, false, true}, CleaningStep::GoIn},
        {"a plain file", {true, false, false, true}, CleaningStep::DeleteFile},
        {"a link to a folder, opened as the link", {true, true, true, true}, CleaningStep::RemoveLink},
        {"a link to a file, opened as the link", {true, false, true, true}, CleaningStep::RemoveLink},
        // The system followed it after all (as Wine does): the handle names the target.
        {"a link whose open led to its target", {true, true, true, false}, CleaningStep::Leave},
        {"a plain-looking folder reached through a link above it", {true, true, false, false}, CleaningStep::Leave},
        {"a plain-looking file reached through a link above it", {true, false, false, false}, CleaningStep::Leave},
        {"an entry that could not be opened", {false, true, false, true}, CleaningStep::Leave},
        {"nothing known", {}, CleaningStep::Leave},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cleaning_step(c.look), c.step);
    }
}

TEST(IsSamePath, OnlyTheSamePlaceCounts) {
    const struct {
        const char* final_path;
        const char* path;
        bool same;
    } cases[] = {
        {"\\\\?\\C:\\Users\\a\\AppData\\Local\\Orvessa\\Night\\Preview", "C:\\Users\\a\\AppData\\Local\\Orvessa\\Night\\Preview", true},
        {"\\\\?\\C:\\Users\\A\\Preview", "c:\\users\\a\\preview", true},
        {"\\\\?\\C:\\x\\Preview", "C:\\x\\Preview\\", true},
        {"\\\\?\\UNC\\server\\share\\Preview", "\\\\server\\share\\Preview", true},
        {"\\\\?\\C:\\x\\Preview", "\\\\?\\C:\\x\\Preview", true},
        // A link on the way (the folder itself, or one above it) shows as another place.
        {"\\\\?\\D:\\elsewhere\\Preview", "C:\\x\\Preview", false},
        {"\\\\?\\C:\\target", "C:\\x\\Preview\\4000000000-1", false},
        {"\\\\?\\C:\\x\\Preview\\4000000000-1\\a", "C:\\x\\Preview\\4000000000-1", false},
        {"\\\\?\\C:\\x\\Previe", "C:\\x\\Preview", false},
        {"\\\\?\\UNC\\server\\share", "\\\\?\\server\\share", false},
        {"", "", false},  // no final path: nothing is known
        {"\\\\?\\C:\\\xc3\x84", "C:\\\xc3\xa4", false},  // case beyond ASCII is not folded
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.final_path);
        EXPECT_EQ(is_same_path(u(c.final_path), u(c.path)), c.same) << c.path;
    }
}

}  // namespace
