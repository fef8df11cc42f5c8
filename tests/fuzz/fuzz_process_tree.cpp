// The process-tree walk over any snapshot: cycles, processes that name themselves or the host as
// their parent, IDs listed twice, reused IDs whose process is older than its parent, children that
// cannot be opened or whose creation time is missing, and a later snapshot that confirms some of
// them. The walk must end, open each ID at most once and only below the tree, never list the host
// or one ID twice, never take in a process older than its parent, keep only what the later
// snapshot confirms, and end and log exactly the members it kept.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "main/process_tree.h"

namespace {

// The fuzzer's bytes, one at a time; 0 once they run out.
struct Bytes {
    const uint8_t* data;
    std::size_t size;
    uint8_t next() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
};

// IDs from a small range, so that parents, children, roots and the host collide often.
uint32_t small_id(Bytes& in) { return in.next() % 12; }

std::optional<uint64_t> creation_time(Bytes& in) {
    const uint8_t b = in.next();
    if (b >= 240) return std::nullopt;
    return b;
}

ProcessHandle handle_of(uint32_t k) { return reinterpret_cast<ProcessHandle>(static_cast<uintptr_t>(0x1000 + k)); }

// What opening an ID answers: a process behind a handle (perhaps a newer one that took the ID over)
// with its creation time, or an error.
struct OpenAnswer {
    bool fails = false;
    uint32_t error = 0;
    std::optional<uint64_t> created;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Bytes in{data, size};
    const ProcessRoot host{small_id(in), creation_time(in), nullptr};

    std::vector<ProcessRoot> roots;
    std::map<ProcessHandle, std::optional<uint64_t>> created_of;  // every handle's process time
    for (int r = in.next() % 3; r > 0; --r) {
        const ProcessHandle handle = handle_of(100 + static_cast<uint32_t>(roots.size()));
        roots.push_back({small_id(in), creation_time(in), handle});
        created_of[handle] = roots.back().created;
    }
    std::vector<SnapshotEntry> snapshot;
    for (int e = in.next() % 24; e > 0; --e) snapshot.push_back({small_id(in), small_id(in)});
    std::map<uint32_t, OpenAnswer> answers;
    for (uint32_t id = 0; id < 12; ++id) {
        const uint8_t kind = in.next();
        OpenAnswer answer;
        answer.fails = kind % 5 == 0;
        answer.error = kind;
        answer.created = creation_time(in);
        answers[id] = answer;
    }

    // The walk, watched: which IDs it opened.
    std::vector<uint32_t> opened_ids;
    std::set<uint32_t> root_ids;
    for (const ProcessRoot& root : roots) root_ids.insert(root.id);
    const OpenProcessFn open = [&](uint32_t id) {
        opened_ids.push_back(id);
        const OpenAnswer& answer = answers[id];
        if (answer.fails) return OpenedProcess{nullptr, answer.error, std::nullopt};
        const ProcessHandle handle = handle_of(id);
        created_of[handle] = answer.created;
        return OpenedProcess{handle, 0, answer.created};
    };
    const ProcessTree tree = collect_descendants(snapshot, host, roots, open);

    // Each ID is opened at most once, never the host's or a root's, and only as the child (in the
    // snapshot) of the host, a root or a member listed with a handle.
    const std::set<uint32_t> once(opened_ids.begin(), opened_ids.end());
    FUZZ_CHECK(once.size() == opened_ids.size());
    std::set<uint32_t> with_handle;
    for (const TreeMember& member : tree.members)
        if (member.handle) with_handle.insert(member.id);
    for (uint32_t id : opened_ids) {
        FUZZ_CHECK(!root_ids.count(id));
        bool below_tree = false;
        for (const SnapshotEntry& entry : snapshot) {
            if (entry.id != id || entry.parent_id == id) continue;
            if (entry.parent_id == host.id || root_ids.count(entry.parent_id) || with_handle.count(entry.parent_id))
                below_tree = true;
        }
        FUZZ_CHECK(below_tree);
        FUZZ_CHECK(id != host.id);
    }

    // Members: never the host, each ID once, each found below a parent listed before it, never older
    // than that parent; a member without a handle is one whose open failed.
    std::map<uint32_t, std::optional<uint64_t>> member_time{{host.id, host.created}};
    std::set<uint32_t> seen;
    for (const TreeMember& member : tree.members) {
        FUZZ_CHECK(member.id != host.id);
        FUZZ_CHECK(seen.insert(member.id).second);
        if (member.root) {
            FUZZ_CHECK(root_ids.count(member.id));
            member_time[member.id] = created_of[member.handle];
            continue;
        }
        FUZZ_CHECK(member_time.count(member.parent_id));  // the parent came first (or is the host)
        bool in_snapshot = false;
        for (const SnapshotEntry& entry : snapshot) in_snapshot |= entry.id == member.id && entry.parent_id == member.parent_id;
        FUZZ_CHECK(in_snapshot);
        if (!member.handle) {
            FUZZ_CHECK(answers[member.id].fails && member.open_error == answers[member.id].error);
            continue;
        }
        const std::optional<uint64_t> parent = member_time[member.parent_id];
        const std::optional<uint64_t> child = created_of[member.handle];
        FUZZ_CHECK(parent && child && *child >= *parent);
        member_time[member.id] = child;
    }
    // Every handle the walk was given is in `opened`, once; the roots' are not.
    std::multiset<ProcessHandle> given;
    for (uint32_t id : opened_ids)
        if (!answers[id].fails) given.insert(handle_of(id));
    FUZZ_CHECK(std::multiset<ProcessHandle>(tree.opened.begin(), tree.opened.end()) == given);

    // A later snapshot keeps a member only while it is still listed under the same parent, and the
    // parent was kept too; roots always stay. The order is kept.
    std::vector<SnapshotEntry> later;
    for (int e = in.next() % 24; e > 0; --e) later.push_back({small_id(in), small_id(in)});
    if (in.next() & 1) later.insert(later.end(), snapshot.begin(), snapshot.end());
    const ProcessTree kept = confirm_descendants(tree, host.id, later);
    FUZZ_CHECK(kept.opened == tree.opened);
    std::set<uint32_t> trusted{host.id};
    std::size_t from = 0;
    for (const TreeMember& member : kept.members) {
        while (from < tree.members.size() && tree.members[from].id != member.id) ++from;
        FUZZ_CHECK(from < tree.members.size());  // a member of the walk, in the walk's order
        if (member.root) {
            trusted.insert(member.id);
            continue;
        }
        FUZZ_CHECK(trusted.count(member.parent_id));
        if (member.handle) {
            bool listed = false;
            for (const SnapshotEntry& entry : later) listed |= entry.id == member.id && entry.parent_id == member.parent_id;
            FUZZ_CHECK(listed);
            trusted.insert(member.id);
        }
    }
    for (const TreeMember& member : tree.members) FUZZ_CHECK(!member.root || trusted.count(member.id));

    // Ending: one "tree:" line with the kept IDs, a line for every member that could not be opened or
    // ended, in order, and the count of those ended.
    std::vector<std::string> lines;
    std::map<ProcessHandle, uint8_t> refusals;
    for (const TreeMember& member : kept.members)
        if (member.handle) refusals[member.handle] = in.next();
    const int count = end_tree_members(
        kept,
        [&](ProcessHandle handle) -> std::optional<uint32_t> {
            const uint8_t r = refusals[handle];
            if (r % 4 == 0) return r;
            return std::nullopt;
        },
        [&](const std::string& line) { lines.push_back(line); });
    std::string ids;
    for (const TreeMember& member : kept.members) ids += (ids.empty() ? "" : ", ") + std::to_string(member.id);
    std::vector<std::string> want{"tree: [" + ids + "]"};
    int ended = 0;
    for (const TreeMember& member : kept.members) {
        const std::string id = std::to_string(member.id);
        if (!member.handle) {
            want.push_back("tree: open " + id + " failed " + std::to_string(member.open_error));
        } else if (refusals[member.handle] % 4 == 0) {
            want.push_back("tree: terminate " + id + " failed " + std::to_string(refusals[member.handle]));
        } else {
            ++ended;
        }
    }
    FUZZ_CHECK(lines == want);
    FUZZ_CHECK(count == ended);
    return 0;
}
