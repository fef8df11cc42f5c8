#include "main/process_tree.h"

#include <unordered_set>
#include <utility>

#include "common/log_text.h"

TreeWalk::TreeWalk(const ProcessRoot& host, std::vector<ProcessRoot> extra_roots, ProcessOpeners open)
    : host_(host), roots_(std::move(extra_roots)), open_(std::move(open)) {}

// A root's handle and time, or the answer of opening the ID for its age, the first time it is asked.
const TreeWalk::Answer& TreeWalk::answer_for(uint32_t id) {
    if (const auto known = answers_.find(id); known != answers_.end()) return known->second;
    Answer answer;
    bool is_root = false;
    for (const ProcessRoot& root : roots_) {
        if (root.id != id) continue;
        answer.age = {root.handle, 0, root.created};
        answer.end = EndHandle{root.handle, 0};
        is_root = true;
        break;
    }
    if (!is_root) answer.age = open_.for_age(id);
    return answers_.emplace(id, answer).first->second;
}

// Opened while the age handle still pins the ID, so it names the process whose age was read.
EndHandle TreeWalk::end_handle_for(uint32_t id) {
    Answer& answer = answers_.at(id);
    if (!answer.end) answer.end = open_.to_end(id);
    return *answer.end;
}

void TreeWalk::list(ProcessTree& tree, uint32_t id, uint32_t parent_id, const Answer& answer, bool root) {
    listed_.insert(id);
    listed_order_.push_back(id);
    TreeMember member{id, parent_id, nullptr, 0, root, answer.age.created.has_value()};
    if (!answer.age.handle) {
        member.open_error = answer.age.error;
        member.age_known = false;
    } else {
        const EndHandle end = end_handle_for(id);
        member.handle = end.handle;
        member.open_error = end.handle ? 0 : end.error;
    }
    tree.members.push_back(member);
}

// Each entry of the stack is a process of known age whose children are still to be judged:
// a member found in this call, or one listed before that may have started more since.
void TreeWalk::descend(ProcessTree& tree, const std::map<uint32_t, std::vector<uint32_t>>& children, uint32_t id,
                       std::optional<uint64_t> created, std::set<uint32_t>& visited) {
    if (!created || !visited.insert(id).second) return;  // no child can be told apart from a stranger
    std::vector<std::pair<uint32_t, uint64_t>> stack{{id, *created}};
    while (!stack.empty()) {
        const auto [parent, not_before] = stack.back();
        stack.pop_back();
        const auto found = children.find(parent);
        if (found == children.end()) continue;
        for (uint32_t child : found->second) {
            // An entry that names itself as its parent, or the host.
            if (child == parent || child == host_.id) continue;
            const Answer& answer = answer_for(child);
            if (listed_.count(child)) {
                if (answer.age.created && !visited.count(child)) {
                    visited.insert(child);
                    stack.emplace_back(child, *answer.age.created);
                }
                continue;
            }
            if (!answer.age.handle) {
                // Logged; it may have exited since the snapshot, and its ID's previous holder
                // may have started what is recorded below it.
                list(tree, child, parent, answer, false);
                continue;
            }
            // Strictly after: a stranger started in the same tick as a parent whose ID it names
            // cannot be told from a child, so it is not taken.
            if (!answer.age.created || *answer.age.created <= not_before) continue;
            if (not_after_ && *answer.age.created > *not_after_) continue;  // from before the clock went back
            bool is_root = false;
            for (const ProcessRoot& root : roots_) is_root |= root.id == child;
            list(tree, child, parent, answer, is_root);
            visited.insert(child);
            stack.emplace_back(child, *answer.age.created);
        }
    }
}

ProcessTree TreeWalk::walk(const std::vector<SnapshotEntry>& snapshot, std::optional<uint64_t> not_after) {
    not_after_ = not_after;
    std::map<uint32_t, std::vector<uint32_t>> children;  // parent ID -> child IDs, snapshot order
    for (const SnapshotEntry& entry : snapshot) children[entry.parent_id].push_back(entry.id);
    ProcessTree tree;
    std::set<uint32_t> visited;
    descend(tree, children, host_.id, host_.created, visited);
    for (const ProcessRoot& root : roots_) {
        if (root.id == host_.id) continue;
        const Answer& answer = answer_for(root.id);  // the first root of an ID given twice
        if (!listed_.count(root.id)) list(tree, root.id, root.id, answer, true);
        descend(tree, children, root.id, answer.age.created, visited);
    }
    // Members listed before that this snapshot no longer shows (ended, for one): their handles
    // keep their IDs, so what is recorded below them is still theirs or older than them.
    for (std::size_t i = 0; i < listed_order_.size(); ++i) {  // grows as it goes
        const uint32_t id = listed_order_[i];
        if (!visited.count(id)) descend(tree, children, id, answers_.at(id).age.created, visited);
    }
    return tree;
}

std::vector<ProcessHandle> TreeWalk::stranger_handles() const {
    std::vector<ProcessHandle> handles;
    for (const auto& [id, answer] : answers_) {
        if (!listed_.count(id) && answer.age.handle) handles.push_back(answer.age.handle);
    }
    return handles;
}

JobWalk::JobWalk(uint32_t host_id, const std::vector<ProcessRoot>& roots, JobQuery query, ProcessOpeners open)
    : host_id_(host_id), query_(std::move(query)), open_(std::move(open)) {
    for (const ProcessRoot& root : roots) {
        if (root.id == host_id_ || answers_.count(root.id)) continue;  // the first root of an ID given twice
        // Its handle pins the ID, so the question by ID is about this process.
        const JobLook look = query_(root.id);
        answers_[root.id] = {look, EndHandle{root.handle, 0}, true};
        (look.in_job == true ? inside_ : outside_).push_back(root);
    }
}

void JobWalk::take(ProcessTree& tree, uint32_t id) {
    if (id == host_id_ || listed_.count(id)) return;
    auto known = answers_.find(id);
    if (known == answers_.end()) known = answers_.emplace(id, Answer{query_(id), std::nullopt, false}).first;
    Answer& answer = known->second;
    if (answer.root && answer.look.in_job != true) return;  // walked by age
    if (!answer.root && !answer.look.handle) {
        // It has most likely ended since the list was read; logged.
        listed_.insert(id);
        tree.members.push_back({id, 0, nullptr, answer.look.error, false, false});
        return;
    }
    if (answer.look.in_job != true) return;  // its ID has passed to a stranger, or the job cannot tell
    if (!answer.end) answer.end = open_.to_end(id);
    listed_.insert(id);
    members_.insert(id);
    const uint32_t parent_id = answer.root ? id : 0;
    tree.members.push_back({id, parent_id, answer.end->handle, answer.end->handle ? 0 : answer.end->error, answer.root, true});
}

ProcessTree JobWalk::walk(const std::vector<uint32_t>& job_ids) {
    ProcessTree tree;
    for (uint32_t id : job_ids) take(tree, id);
    for (const ProcessRoot& root : inside_) take(tree, root.id);
    return tree;
}

std::vector<ProcessHandle> JobWalk::stranger_handles() const {
    std::vector<ProcessHandle> handles;
    for (const auto& [id, answer] : answers_) {
        // A root's question was asked through a handle of its own, member or not.
        if ((answer.root || !members_.count(id)) && answer.look.handle) handles.push_back(answer.look.handle);
    }
    return handles;
}

ProcessTree confirm_descendants(const ProcessTree& tree, const std::set<uint32_t>& trusted,
                                const std::vector<SnapshotEntry>& later) {
    std::unordered_set<uint64_t> listed_under;  // (ID, parent ID) pairs of the later snapshot
    for (const SnapshotEntry& entry : later) listed_under.insert(uint64_t(entry.id) << 32 | entry.parent_id);
    std::set<uint32_t> kept_ids = trusted;
    ProcessTree kept;
    for (const TreeMember& member : tree.members) {
        // Members come after the parent they were found below, so the parent has been decided.
        if (member.root) {
            kept_ids.insert(member.id);
        } else if (!kept_ids.count(member.parent_id)) {
            continue;
        } else if (member.age_known) {
            if (!listed_under.count(uint64_t(member.id) << 32 | member.parent_id)) continue;
            kept_ids.insert(member.id);
        }
        // A member of unknown age stays for its log line; nothing was taken in below it.
        kept.members.push_back(member);
    }
    return kept;
}

std::vector<uint32_t> member_ids(const ProcessTree& tree) {
    std::vector<uint32_t> ids;
    for (const TreeMember& member : tree.members) ids.push_back(member.id);
    return ids;
}

int end_tree_members(const ProcessTree& tree, const TerminateProcessFn& terminate,
                     const std::function<void(const std::string&)>& write_line, const std::string& heading) {
    write_line(heading + format_id_list(member_ids(tree)));
    int count = 0;
    for (const TreeMember& member : tree.members) {
        const std::string id = std::to_string(member.id);
        if (!member.handle) {
            write_line("tree: open " + id + " failed " + std::to_string(member.open_error));
            continue;
        }
        if (const auto error = terminate(member.handle)) {
            write_line("tree: terminate " + id + " failed " + std::to_string(*error));
        } else {
            ++count;
        }
    }
    return count;
}

namespace {

// The members of `more` not in `tree` yet, appended.
void add_new(ProcessTree& tree, const ProcessTree& more) {
    std::set<uint32_t> ids;
    for (const TreeMember& member : tree.members) ids.insert(member.id);
    for (const TreeMember& member : more.members) {
        if (ids.insert(member.id).second) tree.members.push_back(member);
    }
}

// Read after the snapshot, so that every process listed in it was created before.
std::optional<uint64_t> latest(const ProcessSystem& system) { return system.latest ? system.latest() : std::nullopt; }

void trust_confirmed(std::set<uint32_t>& trusted, const ProcessTree& tree) {
    for (const TreeMember& member : tree.members) {
        if (member.root || member.age_known) trusted.insert(member.id);
    }
}

// The host's job decides for everything but the browser processes outside it, which are walked
// with what they started, by age, from an unknown-age host (so nothing is walked below the host).
// Only they need a snapshot.
int end_job_members(const ProcessSystem& system, const ProcessRoot& host, const std::vector<ProcessRoot>& extra_roots) {
    JobWalk job(host.id, extra_roots, system.job, system.open);
    TreeWalk outside(ProcessRoot{host.id, std::nullopt, nullptr}, job.roots_outside(), system.open);
    const bool walk_outside = !job.roots_outside().empty();
    std::set<uint32_t> trusted{host.id};
    const JobList list = system.job_list();
    if (list.error) system.write_line("tree: job list failed " + std::to_string(list.error));
    // The job's answers need no confirmation: each was given through a handle that pins its ID.
    ProcessTree tree = job.walk(list.ids);
    if (walk_outside) {
        const ProcessTree found = outside.walk(system.snapshot(), latest(system));
        add_new(tree, confirm_descendants(found, trusted, system.snapshot()));
    }
    int count = end_tree_members(tree, system.terminate, system.write_line);
    trust_confirmed(trusted, tree);
    ProcessTree late = job.walk(system.job_list().ids);
    if (walk_outside) {
        const ProcessTree late_outside = outside.walk(system.snapshot(), latest(system));
        if (!late_outside.members.empty()) add_new(late, confirm_descendants(late_outside, trusted, system.snapshot()));
    }
    std::set<uint32_t> ended;
    for (const TreeMember& member : tree.members) ended.insert(member.id);
    ProcessTree fresh;
    for (const TreeMember& member : late.members) {
        if (!ended.count(member.id)) fresh.members.push_back(member);
    }
    if (!fresh.members.empty()) count += end_tree_members(fresh, system.terminate, system.write_line, "tree: later ");
    for (ProcessHandle handle : job.stranger_handles()) system.close(handle);
    for (ProcessHandle handle : outside.stranger_handles()) system.close(handle);
    return count;
}

}  // namespace

int end_descendants(const ProcessSystem& system, const ProcessRoot& host, const std::vector<ProcessRoot>& extra_roots) {
    if (system.job) return end_job_members(system, host, extra_roots);
    TreeWalk walk(host, extra_roots, system.open);
    std::set<uint32_t> trusted{host.id};
    const std::vector<SnapshotEntry> snapshot = system.snapshot();
    const ProcessTree found = walk.walk(snapshot, latest(system));
    // Every member's ID is pinned by a handle now, so this snapshot speaks of the processes found.
    const ProcessTree tree = confirm_descendants(found, trusted, system.snapshot());
    int count = end_tree_members(tree, system.terminate, system.write_line);
    trust_confirmed(trusted, tree);
    const std::vector<SnapshotEntry> later = system.snapshot();
    const ProcessTree late = walk.walk(later, latest(system));
    if (!late.members.empty()) {
        const ProcessTree confirmed = confirm_descendants(late, trusted, system.snapshot());
        if (!confirmed.members.empty()) {
            count += end_tree_members(confirmed, system.terminate, system.write_line, "tree: later ");
        }
    }
    for (ProcessHandle handle : walk.stranger_handles()) system.close(handle);
    return count;
}
