// The process-tree walk over any snapshot: cycles, processes that name themselves or the host as
// their parent, IDs listed twice, reused IDs whose process is older than its parent, children
// whose age cannot be read or that refuse to be ended, a later snapshot that confirms some of
// them and one more walked after the ending. The walks must end, ask each ID's age at most once
// and only below the host, a root or a member of known age, open only members to end them, never
// list the host or one ID twice, never take in a process not created after its parent (nor after
// the clock's reading at the walk) nor anything below one of unknown age, keep only what the
// later snapshot confirms, and end and log exactly the members they kept. The job's walk over two
// lists of the job's processes (any IDs, the host's and the roots' among them, repeated, or since
// passed to another process) takes exactly the listed processes that the job says are its own
// (and the browser roots among them), each asked about once, and asks about nothing else, and
// leaves the other roots to the walk by age.
#include <algorithm>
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

// What opening an ID answers: for its age, a process behind a handle (perhaps a newer one that
// took the ID over) with its creation time, or an error; to end it, a second handle or an error.
struct OpenAnswer {
    bool fails = false;
    bool end_fails = false;
    uint32_t error = 0;
    std::optional<uint64_t> created;
};

ProcessHandle end_handle_of(uint32_t id) { return handle_of(200 + id); }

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
        answer.end_fails = kind % 7 == 1;
        answer.error = kind;
        answer.created = creation_time(in);
        answers[id] = answer;
    }

    // The walk, watched: which IDs it asked about.
    std::vector<uint32_t> age_ids;
    std::vector<uint32_t> end_ids;
    std::set<uint32_t> root_ids;
    for (const ProcessRoot& root : roots) root_ids.insert(root.id);
    const ProcessOpeners open{[&](uint32_t id) {
                                  age_ids.push_back(id);
                                  const OpenAnswer& answer = answers[id];
                                  if (answer.fails) return ProcessAge{nullptr, answer.error, std::nullopt};
                                  created_of[handle_of(id)] = answer.created;
                                  return ProcessAge{handle_of(id), 0, answer.created};
                              },
                              [&](uint32_t id) {
                                  end_ids.push_back(id);
                                  const OpenAnswer& answer = answers[id];
                                  if (answer.end_fails) return EndHandle{nullptr, answer.error + 1};
                                  created_of[end_handle_of(id)] = answer.created;
                                  return EndHandle{end_handle_of(id), 0};
                              }};
    TreeWalk walk(host, roots, open);
    // The clock's reading at each walk, when there is one: no child by age created after it.
    std::optional<uint64_t> not_after;
    std::vector<TreeMember> all_members;  // over every walk
    std::vector<SnapshotEntry> seen_entries;

    // What one walk over `shot` must hold to, given the members of earlier walks.
    const auto check_walk = [&](const std::vector<SnapshotEntry>& shot, const ProcessTree& tree) {
        seen_entries.insert(seen_entries.end(), shot.begin(), shot.end());
        // Members: never the host, each ID once over all walks, each found below the host, a root
        // or a member of known age listed before it, never older than that parent; a member
        // without a handle is one whose age or end open failed.
        std::map<uint32_t, std::optional<uint64_t>> member_time{{host.id, host.created}};
        for (const TreeMember& member : all_members) {
            if (member.age_known) member_time[member.id] = created_of[member.root ? member.handle : handle_of(member.id)];
        }
        for (const TreeMember& member : tree.members) {
            FUZZ_CHECK(member.id != host.id);
            for (const TreeMember& earlier : all_members) FUZZ_CHECK(earlier.id != member.id);
            all_members.push_back(member);
            if (member.root) {
                FUZZ_CHECK(root_ids.count(member.id));
                if (created_of[member.handle]) member_time[member.id] = created_of[member.handle];
                continue;
            }
            FUZZ_CHECK(member_time.count(member.parent_id));  // the parent came first, and its age is known
            bool in_snapshot = false;
            for (const SnapshotEntry& entry : shot) in_snapshot |= entry.id == member.id && entry.parent_id == member.parent_id;
            FUZZ_CHECK(in_snapshot);
            const OpenAnswer& answer = answers[member.id];
            if (root_ids.count(member.id)) FUZZ_CHECK(member.handle);
            if (!member.age_known) {
                FUZZ_CHECK(!root_ids.count(member.id) && answer.fails && !member.handle && member.open_error == answer.error);
                continue;
            }
            const std::optional<uint64_t> parent = member_time[member.parent_id];
            const ProcessHandle age_handle = root_ids.count(member.id) ? member.handle : handle_of(member.id);
            const std::optional<uint64_t> child = created_of[age_handle];
            FUZZ_CHECK(parent && child && *child > *parent);
            if (not_after) FUZZ_CHECK(*child <= *not_after);
            if (!root_ids.count(member.id)) {
                FUZZ_CHECK(member.handle == (answer.end_fails ? nullptr : end_handle_of(member.id)));
                if (answer.end_fails) FUZZ_CHECK(member.open_error == answer.error + 1);
            }
            member_time[member.id] = child;
        }
    };

    const auto clock_reading = [&]() -> std::optional<uint64_t> {
        const uint8_t b = in.next();
        if (b & 1) return std::nullopt;
        return b;
    };
    not_after = clock_reading();
    const ProcessTree tree = walk.walk(snapshot, not_after);
    check_walk(snapshot, tree);

    // A later snapshot keeps a member only while it is still listed under the same parent, and the
    // parent was kept too (or was trusted); roots and members of unknown age below a kept parent
    // stay. The order is kept.
    const auto check_confirmed = [&](const ProcessTree& found, const std::set<uint32_t>& trusted,
                                     const std::vector<SnapshotEntry>& later, const ProcessTree& kept) {
        std::set<uint32_t> kept_ids = trusted;
        std::size_t from = 0;
        for (const TreeMember& member : kept.members) {
            while (from < found.members.size() && found.members[from].id != member.id) ++from;
            FUZZ_CHECK(from < found.members.size());  // a member of the walk, in the walk's order
            if (member.root) {
                kept_ids.insert(member.id);
                continue;
            }
            FUZZ_CHECK(kept_ids.count(member.parent_id));
            if (member.age_known) {
                bool listed_later = false;
                for (const SnapshotEntry& entry : later) listed_later |= entry.id == member.id && entry.parent_id == member.parent_id;
                FUZZ_CHECK(listed_later);
                kept_ids.insert(member.id);
            }
        }
        for (const TreeMember& member : found.members) {
            if (!member.root) continue;
            bool kept_root = false;
            for (const TreeMember& k : kept.members) kept_root |= k.id == member.id;
            FUZZ_CHECK(kept_root);
        }
    };
    const auto later_snapshot = [&] {
        std::vector<SnapshotEntry> later;
        for (int e = in.next() % 24; e > 0; --e) later.push_back({small_id(in), small_id(in)});
        if (in.next() & 1) later.insert(later.end(), snapshot.begin(), snapshot.end());
        return later;
    };
    const std::vector<SnapshotEntry> later = later_snapshot();
    std::set<uint32_t> trusted{host.id};
    const ProcessTree kept = confirm_descendants(tree, trusted, later);
    check_confirmed(tree, trusted, later, kept);
    for (const TreeMember& member : kept.members) {
        if (member.root || member.age_known) trusted.insert(member.id);
    }

    // One more walk over a snapshot taken after the ending: only what is new.
    std::vector<SnapshotEntry> third = later_snapshot();
    if (in.next() & 1) third.insert(third.end(), later.begin(), later.end());
    not_after = clock_reading();
    const ProcessTree late = walk.walk(third, not_after);
    check_walk(third, late);
    const std::vector<SnapshotEntry> fourth = later_snapshot();
    check_confirmed(late, trusted, fourth, confirm_descendants(late, trusted, fourth));

    // Each ID's age is asked at most once over both walks, never the host's or a root's, and only
    // as the child (in a snapshot walked) of the host, a root or a listed member of known age.
    // Only members are opened to be ended, each once, after their age was read.
    const std::set<uint32_t> once(age_ids.begin(), age_ids.end());
    FUZZ_CHECK(once.size() == age_ids.size());
    std::set<uint32_t> listed;
    std::set<uint32_t> known{host.id};
    for (const TreeMember& member : all_members) {
        listed.insert(member.id);
        if (member.age_known || member.root) known.insert(member.id);
    }
    for (uint32_t id : age_ids) {
        FUZZ_CHECK(!root_ids.count(id));
        FUZZ_CHECK(id != host.id);
        bool below_tree = false;
        for (const SnapshotEntry& entry : seen_entries) {
            if (entry.id == id && entry.parent_id != id && (known.count(entry.parent_id) || root_ids.count(entry.parent_id)))
                below_tree = true;
        }
        FUZZ_CHECK(below_tree);
    }
    const std::set<uint32_t> ended_once(end_ids.begin(), end_ids.end());
    FUZZ_CHECK(ended_once.size() == end_ids.size());
    for (uint32_t id : end_ids) FUZZ_CHECK(listed.count(id) && once.count(id) && !answers[id].fails);
    // The handles given back are exactly those of IDs asked about and not taken in.
    std::set<ProcessHandle> strangers;
    for (uint32_t id : age_ids)
        if (!answers[id].fails && !listed.count(id)) strangers.insert(handle_of(id));
    const std::vector<ProcessHandle> given_back = walk.stranger_handles();
    FUZZ_CHECK(std::set<ProcessHandle>(given_back.begin(), given_back.end()) == strangers);
    FUZZ_CHECK(given_back.size() == strangers.size());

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

    // The job's walk. Each ID answers: the open fails, or the job says it is in or out, or cannot tell.
    struct JobAnswer {
        bool fails = false;
        std::optional<bool> in_job;
    };
    std::map<uint32_t, JobAnswer> job_answers;
    for (uint32_t id = 0; id < 12; ++id) {
        const uint8_t kind = in.next();
        job_answers[id] = {kind % 5 == 0, kind % 11 == 3 ? std::nullopt : std::optional<bool>(kind & 2)};
    }
    const auto member_of_job = [&](uint32_t id) {
        const JobAnswer& answer = job_answers[id];
        return !answer.fails && answer.in_job == true;
    };
    std::vector<uint32_t> job_asked;
    std::vector<uint32_t> job_ended;
    const auto job_handle_of = [](uint32_t id) { return handle_of(300 + id); };
    const JobQuery query = [&](uint32_t id) {
        job_asked.push_back(id);
        const JobAnswer& answer = job_answers[id];
        if (answer.fails) return JobLook{nullptr, 7, std::nullopt};
        return JobLook{job_handle_of(id), 0, answer.in_job};
    };
    const ProcessOpeners job_open{[&](uint32_t) {
                                      FUZZ_CHECK(false);  // no age is read
                                      return ProcessAge{};
                                  },
                                  [&](uint32_t id) {
                                      job_ended.push_back(id);
                                      return EndHandle{handle_of(400 + id), 0};
                                  }};
    JobWalk job(host.id, roots, query, job_open);
    // The roots, first of each ID, less the host: those in the job are members, the others are
    // left to the walk by age.
    std::vector<ProcessRoot> first_roots;
    std::set<uint32_t> inside_roots;
    std::vector<uint32_t> outside_ids;
    for (const ProcessRoot& root : roots) {
        bool seen = root.id == host.id;
        for (const ProcessRoot& earlier : first_roots) seen |= earlier.id == root.id;
        if (seen) continue;
        first_roots.push_back(root);
        if (member_of_job(root.id)) inside_roots.insert(root.id);
        else outside_ids.push_back(root.id);
    }
    std::vector<uint32_t> outside_given;
    for (const ProcessRoot& root : job.roots_outside()) outside_given.push_back(root.id);
    FUZZ_CHECK(outside_given == outside_ids);

    std::set<uint32_t> job_listed;
    std::set<uint32_t> job_members{host.id};
    std::set<uint32_t> ever_given;  // every ID of the job's lists
    const auto check_job_walk = [&](const std::vector<uint32_t>& given, const ProcessTree& found) {
        ever_given.insert(given.begin(), given.end());
        for (const TreeMember& member : found.members) {
            FUZZ_CHECK(member.id != host.id);
            FUZZ_CHECK(job_listed.insert(member.id).second);  // once over all walks
            if (!member.age_known) {
                // Listed by the job but could not be opened: logged, nothing more.
                FUZZ_CHECK(job_answers[member.id].fails && !member.handle && !member.root && member.open_error == 7);
                FUZZ_CHECK(ever_given.count(member.id));
                continue;
            }
            FUZZ_CHECK(member_of_job(member.id));
            FUZZ_CHECK(member.root == (inside_roots.count(member.id) != 0));
            if (member.root) {
                for (const ProcessRoot& root : first_roots)
                    if (root.id == member.id) FUZZ_CHECK(member.handle == root.handle);
            } else {
                FUZZ_CHECK(member.handle == handle_of(400 + member.id));
                FUZZ_CHECK(ever_given.count(member.id));
            }
            job_members.insert(member.id);
        }
        // Nothing of the job is missed: every listed process that is in it, and every root in it.
        for (uint32_t id : given) {
            if (id != host.id && member_of_job(id)) FUZZ_CHECK(job_members.count(id));
        }
        for (uint32_t id : inside_roots) FUZZ_CHECK(job_members.count(id));
        for (uint32_t id : outside_ids) FUZZ_CHECK(!job_listed.count(id));
    };
    const auto job_list = [&] {
        std::vector<uint32_t> ids;
        for (int n = in.next() % 16; n > 0; --n) ids.push_back(small_id(in));
        return ids;
    };
    const std::vector<uint32_t> first_list = job_list();
    check_job_walk(first_list, job.walk(first_list));
    const std::vector<uint32_t> second_list = job_list();
    check_job_walk(second_list, job.walk(second_list));
    const std::set<uint32_t> job_once(job_asked.begin(), job_asked.end());
    FUZZ_CHECK(job_once.size() == job_asked.size());
    FUZZ_CHECK(!job_once.count(host.id));
    // Nothing but the listed processes and the roots is asked about.
    for (uint32_t id : job_asked) {
        const bool root = std::any_of(first_roots.begin(), first_roots.end(), [id](const ProcessRoot& r) { return r.id == id; });
        FUZZ_CHECK(root || ever_given.count(id));
    }
    const std::set<uint32_t> job_ended_once(job_ended.begin(), job_ended.end());
    FUZZ_CHECK(job_ended_once.size() == job_ended.size());
    for (uint32_t id : job_ended) FUZZ_CHECK(job_members.count(id) && !inside_roots.count(id));
    // Given back: the question's handle of everything asked that is no member, and of every root.
    std::set<ProcessHandle> job_strangers;
    for (uint32_t id : job_asked) {
        const bool root = inside_roots.count(id) || std::find(outside_ids.begin(), outside_ids.end(), id) != outside_ids.end();
        if (!job_answers[id].fails && (root || !job_members.count(id))) job_strangers.insert(job_handle_of(id));
    }
    const std::vector<ProcessHandle> job_given_back = job.stranger_handles();
    FUZZ_CHECK(std::set<ProcessHandle>(job_given_back.begin(), job_given_back.end()) == job_strangers);
    FUZZ_CHECK(job_given_back.size() == job_strangers.size());
    return 0;
}
