#include "main/process_tree.h"

#include <unordered_map>
#include <unordered_set>

#include "common/log_text.h"

namespace {

struct Walk {
    const OpenProcessFn& open;
    uint32_t host_id;
    std::unordered_map<uint32_t, std::vector<uint32_t>> children;  // parent ID -> child IDs, snapshot order
    std::unordered_map<uint32_t, const ProcessRoot*> roots;        // the extra roots by ID
    std::unordered_map<uint32_t, OpenedProcess> answers;           // each ID's one answer
    std::unordered_set<uint32_t> listed;
    ProcessTree tree;

    // A root's handle and time, or the answer of opening the ID, the first time it is asked.
    const OpenedProcess& answer_for(uint32_t id) {
        if (const auto known = answers.find(id); known != answers.end()) return known->second;
        OpenedProcess answer;
        if (const auto root = roots.find(id); root != roots.end()) {
            answer = {root->second->handle, 0, root->second->created};
        } else {
            answer = open(id);
            if (answer.handle) tree.opened.push_back(answer.handle);
        }
        return answers.emplace(id, answer).first->second;
    }

    void list(uint32_t id, uint32_t parent_id, const OpenedProcess& answer) {
        listed.insert(id);
        tree.members.push_back({id, parent_id, answer.handle, answer.handle ? 0 : answer.error, roots.count(id) > 0});
    }

    // Each entry of the stack is a listed process with the earliest creation time its children
    // may have: its own, or, for one that could not be opened, that of its nearest ancestor known.
    void descend(uint32_t id, std::optional<uint64_t> created) {
        if (!created) return;  // no child can be told apart from a stranger
        std::vector<std::pair<uint32_t, uint64_t>> stack{{id, *created}};
        while (!stack.empty()) {
            const auto [parent, not_before] = stack.back();
            stack.pop_back();
            const auto found = children.find(parent);
            if (found == children.end()) continue;
            for (uint32_t child : found->second) {
                // An entry that names itself as its parent, the host, or one already listed.
                if (child == parent || child == host_id || listed.count(child)) continue;
                const OpenedProcess& answer = answer_for(child);
                if (!answer.handle) {
                    // Logged; it may have exited since the snapshot, and what it started still runs.
                    list(child, parent, answer);
                    stack.emplace_back(child, not_before);
                    continue;
                }
                if (!answer.created || *answer.created < not_before) continue;  // an older stranger
                list(child, parent, answer);
                stack.emplace_back(child, *answer.created);
            }
        }
    }
};

}  // namespace

ProcessTree collect_descendants(const std::vector<SnapshotEntry>& snapshot, const ProcessRoot& host,
                                const std::vector<ProcessRoot>& extra_roots, const OpenProcessFn& open) {
    Walk walk{open, host.id, {}, {}, {}, {}, {}};
    for (const SnapshotEntry& entry : snapshot) walk.children[entry.parent_id].push_back(entry.id);
    for (const ProcessRoot& root : extra_roots) walk.roots.emplace(root.id, &root);
    walk.descend(host.id, host.created);
    for (const ProcessRoot& root : extra_roots) {
        if (root.id == host.id || walk.listed.count(root.id)) continue;
        walk.list(root.id, root.id, {root.handle, 0, root.created});
        walk.descend(root.id, root.created);
    }
    return walk.tree;
}

ProcessTree confirm_descendants(const ProcessTree& tree, uint32_t host_id, const std::vector<SnapshotEntry>& later) {
    std::unordered_set<uint64_t> listed_under;  // (ID, parent ID) pairs of the later snapshot
    for (const SnapshotEntry& entry : later) listed_under.insert(uint64_t(entry.id) << 32 | entry.parent_id);
    std::unordered_set<uint32_t> trusted{host_id};
    ProcessTree kept{{}, tree.opened};
    for (const TreeMember& member : tree.members) {
        // Members come after the parent they were found below, so the parent has been decided.
        if (member.root) {
            trusted.insert(member.id);
        } else if (!trusted.count(member.parent_id)) {
            continue;
        } else if (member.handle) {
            if (!listed_under.count(uint64_t(member.id) << 32 | member.parent_id)) continue;
            trusted.insert(member.id);
        } else {
            trusted.insert(member.id);  // what was found below it is confirmed on its own
        }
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
                     const std::function<void(const std::string&)>& write_line) {
    write_line("tree: " + format_id_list(member_ids(tree)));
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
