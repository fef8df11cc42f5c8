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
