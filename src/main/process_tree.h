// Finding the host's processes, by its job's own list or by the parents and ages of a snapshot of
// the system's processes, and ending them through handles taken on the way.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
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

// Opening a process ID for limited information only, which processes of other users and
// integrity levels still grant: the handle, which pins the ID while it is held, and the creation
// time read through it; or the error code of the open.
struct ProcessAge {
    ProcessHandle handle = nullptr;
    uint32_t error = 0;
    std::optional<uint64_t> created;
};

// Opening a process ID with the right to end it: the handle, or the error code of the open.
struct EndHandle {
    ProcessHandle handle = nullptr;
    uint32_t error = 0;
};

struct ProcessOpeners {
    std::function<ProcessAge(uint32_t id)> for_age;
    std::function<EndHandle(uint32_t id)> to_end;
};

// One process of the tree, found below `parent_id` (0 for one the host's job lists) or, for a
// root, given, with `parent_id` its own ID. `handle` ends it;
// without one it could not be opened, and `open_error` says why. `age_known`: its creation time
// was read (always so for a member that is not a root and has a handle); nothing is ever taken
// in below a member of unknown age.
struct TreeMember {
    uint32_t id = 0;
    uint32_t parent_id = 0;
    ProcessHandle handle = nullptr;
    uint32_t open_error = 0;
    bool root = false;
    bool age_known = false;
};

struct ProcessTree {
    std::vector<TreeMember> members;
};

// The walk of one ending. Each ID is asked about at most once; every answer and every handle is
// kept, so that a later snapshot adds only what is new, and a handle's process ID cannot pass
// to another process while the walk still judges by it.
//
// A snapshot names parents by ID only, and IDs are reused: a process whose recorded parent ID
// now belongs to one of ours may have been started by an older, unrelated process. A child
// therefore counts only when both creation times are known and it was created after its parent.
// (Where the host has a job of its own, this serves only below the browser processes that were
// not started in that job; see JobWalk.) A clock set back since a stranger started makes it look
// newer than it is, and newer than the moment of the walk too: with `not_after` (the clock's
// reading at the walk, with a little slack), a child created later than that does not count
// either. The age is read through an open for limited information; only a child that counts is
// opened again to be ended. A child whose age cannot be read (it has exited since the snapshot,
// or refuses even that open) is listed, to be logged, but nothing below it is taken in: its
// recorded children may be anybody's.
class TreeWalk {
public:
    TreeWalk(const ProcessRoot& host, std::vector<ProcessRoot> extra_roots, ProcessOpeners open);

    // The members of this snapshot that no earlier call listed: the host's descendants, then each
    // extra root not yet listed (and not the host) with its own descendants. Within one root:
    // direct children in snapshot order, then depth first from the last child found. Every ID
    // appears once over all calls, the host's never. Only a process whose recorded parent is the
    // host, a root or a member of known age is opened; an ID that belongs to a root is not
    // opened but taken with the root's handle.
    ProcessTree walk(const std::vector<SnapshotEntry>& snapshot, std::optional<uint64_t> not_after = std::nullopt);

    // Handles opened for processes that were not taken in; nothing else needs them afterwards.
    std::vector<ProcessHandle> stranger_handles() const;

private:
    struct Answer {
        ProcessAge age;
        std::optional<EndHandle> end;  // opened once it counted
    };
    const Answer& answer_for(uint32_t id);
    EndHandle end_handle_for(uint32_t id);
    void list(ProcessTree& tree, uint32_t id, uint32_t parent_id, const Answer& answer, bool root);
    void descend(ProcessTree& tree, const std::map<uint32_t, std::vector<uint32_t>>& children, uint32_t id,
                 std::optional<uint64_t> created, std::set<uint32_t>& visited);

    ProcessRoot host_;
    std::vector<ProcessRoot> roots_;
    ProcessOpeners open_;
    std::map<uint32_t, Answer> answers_;
    std::set<uint32_t> listed_;
    std::vector<uint32_t> listed_order_;
    std::optional<uint64_t> not_after_;
};

// What the system says of a process ID when asked whether it belongs to the job the host put
// itself into at the start: the handle of the open (it pins the ID while held) or the open's error
// code, and the answer, or nothing when it could not be told.
struct JobLook {
    ProcessHandle handle = nullptr;
    uint32_t error = 0;
    std::optional<bool> in_job;
};
using JobQuery = std::function<JobLook(uint32_t id)>;

// The host's job's own list of its processes, as the system gives it (in the order they joined), or
// the error code when it could not be read.
struct JobList {
    std::vector<uint32_t> ids;
    uint32_t error = 0;
};

// The members of the host's job, from the job's own list of its processes. Every process that the
// host or one of its descendants starts is in the job and no other is, so a process counts by what
// the system says of it, never by its recorded parent or its age: neither a reused ID nor a clock
// set back can pass a stranger off as a child, and no other process of the system is opened. The
// list names processes by ID only, and one may have ended since and its ID passed to a stranger, so
// each ID is asked again through a handle that pins it, at most once over all calls; a member is
// opened to be ended while that handle still pins its ID.
//
// Browser processes (the roots) are taken with their held handles: those in the job as members,
// the others are left to a TreeWalk below them (`roots_outside`), as the runtime may start them
// outside the host's tree.
class JobWalk {
public:
    JobWalk(uint32_t host_id, const std::vector<ProcessRoot>& roots, JobQuery query, ProcessOpeners open);

    // The members of this list that no earlier call listed, in list order, then the roots in the
    // job not yet listed. An ID of the list that cannot be opened at all is listed too, for its log
    // line (it has most likely ended since).
    ProcessTree walk(const std::vector<uint32_t>& job_ids);

    const std::vector<ProcessRoot>& roots_outside() const { return outside_; }

    // Handles opened for processes that were not taken in; nothing else needs them afterwards.
    std::vector<ProcessHandle> stranger_handles() const;

private:
    struct Answer {
        JobLook look;
        std::optional<EndHandle> end;  // opened once it counted; a root's held handle
        bool root = false;
    };
    // Lists `id` when it is a member, or when it cannot be opened.
    void take(ProcessTree& tree, uint32_t id);

    uint32_t host_id_;
    JobQuery query_;
    ProcessOpeners open_;
    std::vector<ProcessRoot> inside_;
    std::vector<ProcessRoot> outside_;
    std::map<uint32_t, Answer> answers_;
    std::set<uint32_t> listed_;
    std::set<uint32_t> members_;
};

// The tree less the members that a snapshot taken after the walk does not confirm. A handle pins
// its process ID, but the snapshot walked was taken before the handles were opened: an ID listed
// there may have been freed and given to a new process before the walk opened it, and that process
// would pass the age test. A member of known age stays when the later snapshot lists its ID under
// the parent it was found below and that parent stayed (or is trusted: the host, or a member
// confirmed before); the rest are dropped with everything found below them. Roots always stay;
// members of unknown age (they are only logged, nothing was taken in below them) stay while their
// parent does.
ProcessTree confirm_descendants(const ProcessTree& tree, const std::set<uint32_t>& trusted,
                                const std::vector<SnapshotEntry>& later);

// The members' IDs, in order.
std::vector<uint32_t> member_ids(const ProcessTree& tree);

// Ends the process behind a handle with exit code 0: nothing on success, else the error code.
using TerminateProcessFn = std::function<std::optional<uint32_t>(ProcessHandle handle)>;

// Writes `heading` + "[ids]", then ends each member through its handle, in order, writing
// "tree: open ID failed CODE" for a member that could not be opened and "tree: terminate ID failed
// CODE" for one that could not be ended. Returns how many were ended.
int end_tree_members(const ProcessTree& tree, const TerminateProcessFn& terminate,
                     const std::function<void(const std::string&)>& write_line, const std::string& heading = "tree: ");

// What ending the tree needs of the system. `close` gives back a handle that is no longer needed.
struct ProcessSystem {
    std::function<std::vector<SnapshotEntry>()> snapshot;
    ProcessOpeners open;
    TerminateProcessFn terminate;
    std::function<void(ProcessHandle)> close;
    std::function<void(const std::string&)> write_line;
    // Asks about the host's job; empty when the host has none (it could not be made).
    JobQuery job;
    // The job's list of its processes; set when `job` is.
    std::function<JobList()> job_list;
    // The latest creation time a child found by age may have: the clock now, with some slack.
    // Empty: no such bound.
    std::function<std::optional<uint64_t>()> latest;
};

// Finds the host's processes and ends them ("tree: [ids]" and the failures). With a job, its
// members are the host's processes, taken from its list ("tree: job list failed CODE" when that
// cannot be read: the job still ends them with the host), and only the browser processes outside
// it are walked by age in a snapshot; without one, the whole tree is. What the walk by age found is
// confirmed with a second snapshot. Then, for children that were started meanwhile (a browser
// process launched during the walk), reads the job's list and walks one more snapshot with the same
// answers, confirms it in turn and ends what is new, under "tree: later [ids]" (no line when
// nothing is new). Returns how many were ended.
//
// The handles of members are never closed: each keeps its process ID from passing on until the
// host ends, so that another ending running at the same time still reads the age of the
// processes this one ended (a freed ID would look unknown, and nothing is ended below one).
int end_descendants(const ProcessSystem& system, const ProcessRoot& host, const std::vector<ProcessRoot>& extra_roots);
