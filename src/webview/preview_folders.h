// Each preview's own user data folder, and which folders of earlier previews may go.
//
// The runtime gives every process that uses one user data folder the same browser process, and a
// preview ends its browser processes when it ends: two previews in one folder (the settings
// page's list switched quickly) would share a browser that the first one ends. So each preview
// uses a folder named after its process: "<process ID>-<creation time>", the creation time as the
// system gives it (100 ns units). The ID alone is reused; with the creation time a folder names
// one process only, and whether that process still runs can be asked of the system.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PreviewOwner {
    uint32_t process_id;
    uint64_t creation_time;
    bool operator==(const PreviewOwner&) const = default;
};

// "<process ID>-<creation time>" in plain decimal.
std::u16string preview_folder_name(PreviewOwner owner);

// The owner a folder name stands for; nothing for any other name (no sign, no leading zero, no
// blank, each number within its range), so that folders this program did not name are left alone.
std::optional<PreviewOwner> parse_preview_folder_name(std::u16string_view name);

// What the system says about a process ID now.
struct ProcessLook {
    enum Kind { Gone, Running, Unknown } kind;  // Unknown: it exists but cannot be asked
    uint64_t creation_time = 0;                 // when Running
};
using LookUpProcess = std::function<ProcessLook(uint32_t process_id)>;

// The folders, among `names`, whose preview no longer runs: the ID names no process, or a process
// created at another time. A folder that is not a preview's, this preview's own, one whose process
// runs, or one whose process cannot be asked is kept.
std::vector<std::u16string> stale_preview_folders(const std::vector<std::u16string>& names, PreviewOwner self,
                                                  const LookUpProcess& look_up);

// Cleaning a dead preview's folder must never reach anything outside it: a link inside (or named
// like such a folder) may point anywhere. Each entry is opened without following a link
// (FILE_FLAG_OPEN_REPARSE_POINT) right before it is acted on, and is judged by what that handle
// and the folder's listing say of it.
struct EntryLook {
    bool opened = false;       // the open succeeded
    bool directory = false;
    bool link = false;         // a reparse point (symbolic link, junction, mount point) by the handle or the listing
    bool at_its_path = false;  // the handle's final path is the path it was opened by (see is_same_path)
};

enum class CleaningStep {
    GoIn,        // a plain folder: its entries first, then the folder itself
    DeleteFile,  // a plain file
    RemoveLink,  // the link itself, through the handle; nothing behind it is touched
    Leave,       // not opened, or the open led elsewhere (through a link that the system followed)
};

CleaningStep cleaning_step(const EntryLook& look);

// Whether `final_path`, as the system names an open handle's file (with a "\\?\" or
// "\\?\UNC\" prefix), is the full path `path` it was opened by. Letters compare without
// regard to case (ASCII only: any other difference counts as another place); a trailing
// backslash does not count.
bool is_same_path(std::u16string_view final_path, std::u16string_view path);
