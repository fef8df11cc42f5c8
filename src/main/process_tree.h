// Finding the processes that descend from the host in a snapshot of the system's processes, and
// ending them through the handles found on the way.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// An open process handle, opaque here (the Win32 side's HANDLE).
using ProcessHandle = void*;

// One process of a snapshot, as the system lists it.
struct SnapshotEntry {
    uint32_t id = 0;
    uint32_t parent_id = 0;
};

// A process whose identity is known for sure: the host itself, or a browser process whose
// handle has been held open since it was reported. `created` is its creation time (any clock
// that orders processes, for example FILETIME ticks), or nothing when it could not be read.
struct ProcessRoot {
    uint32_t id = 0;
    std::optional<uint64_t> created;
    ProcessHandle handle = nullptr;  // the held handle of a browser process; unused for the host
};

// The answer to opening one process ID once, with the rights to read its creation time and to
// end it: the handle and the creation time read through it, or the error code of the open.
struct OpenedProcess {
    ProcessHandle handle = nullptr;  // nullptr: the open failed with `error`
    uint32_t error = 0;
    std::optional<uint64_t> created;
};

using OpenProcessFn = std::function<OpenedProcess(uint32_t id)>;

// One process of the tree, found below `parent_id` or, for a root, given. Without a handle it
// could not be opened, and `open_error` says why.
struct TreeMember {
    uint32_t id = 0;
    uint32_t parent_id = 0;
    ProcessHandle handle = nullptr;
    uint32_t open_error = 0;
    bool root = false;
};

struct ProcessTree {
    std::vector<TreeMember> members;
    // Every handle `open` gave, the members' and those of processes that turned out not to be
    // descendants; the roots' held handles are not among them.
    std::vector<ProcessHandle> opened;
};

// The host's descendants, then each extra root that is not yet listed (and not the host) with its
// own descendants. Within one root: direct children in snapshot order, then depth first from the
// last child found. Every ID appears once, the host's never.
//
// Only a process whose recorded parent is already in the tree is opened, each ID at most once; an
// ID that belongs to a root is not opened but taken with the root's handle. A snapshot names
// parents by ID only, and IDs are reused: a process whose recorded parent ID now belongs to one of
// ours may have been started by an older, unrelated process. A child therefore counts only when
// both creation times are known and it was created at or after its parent. A child that cannot be
// opened is listed without a handle (its age is unknown, so nothing is walked below it).
ProcessTree collect_descendants(const std::vector<SnapshotEntry>& snapshot, const ProcessRoot& host,
                                const std::vector<ProcessRoot>& extra_roots, const OpenProcessFn& open);

// The tree less the members that a snapshot taken after the walk does not confirm. A handle pins
// its process ID, but the first snapshot was taken before the handles were opened: an ID listed
// there may have been freed and given to a new process before the walk opened it, and that process
// would pass the age test. A member stays when the later snapshot lists its ID under the parent it
// was found below and that parent stayed (or is the host or a root); the rest are dropped with
// everything found below them. Roots always stay; members that could not be opened (they are
// only logged) stay while their parent does.
ProcessTree confirm_descendants(const ProcessTree& tree, uint32_t host_id, const std::vector<SnapshotEntry>& later);

// The members' IDs, in order.
std::vector<uint32_t> member_ids(const ProcessTree& tree);

// Ends the process behind a handle with exit code 0: nothing on success, else the error code.
using TerminateProcessFn = std::function<std::optional<uint32_t>(ProcessHandle handle)>;

// Writes "tree: [ids]", then ends each member through its handle, in order, writing
// "tree: open ID failed CODE" for a member that could not be opened and "tree: terminate ID failed
// CODE" for one that could not be ended. Returns how many were ended.
int end_tree_members(const ProcessTree& tree, const TerminateProcessFn& terminate,
                     const std::function<void(const std::string&)>& write_line);
