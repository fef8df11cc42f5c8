#include "main/process_tree.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

struct Walk {
    const std::vector<ProcessRecord>& snapshot;
    std::unordered_map<uint32_t, std::vector<size_t>> children;  // parent ID -> snapshot indexes
    uint32_t host_id;
    std::vector<uint32_t> found;
    std::unordered_set<uint32_t> listed;

    bool add(uint32_t id) {
        if (id == host_id || !listed.insert(id).second) return false;
        found.push_back(id);
        return true;
    }

    void descend(const ProcessRoot& root) {
        std::vector<ProcessRoot> stack{root};
        while (!stack.empty()) {
            const ProcessRoot parent = stack.back();
            stack.pop_back();
            const auto it = children.find(parent.id);
            if (it == children.end()) continue;
            for (size_t index : it->second) {
                const ProcessRecord& child = snapshot[index];
                if (child.id == parent.id) continue;  // an entry that names itself as its parent
                if (!parent.created || !child.created || *child.created < *parent.created) continue;
                if (add(child.id)) stack.push_back({child.id, child.created});
            }
        }
    }
};

}  // namespace

std::vector<uint32_t> collect_descendants(const std::vector<ProcessRecord>& snapshot, const ProcessRoot& host,
                                          const std::vector<ProcessRoot>& extra_roots) {
    Walk walk{snapshot, {}, host.id, {}, {}};
    for (size_t i = 0; i < snapshot.size(); ++i) walk.children[snapshot[i].parent_id].push_back(i);
    walk.descend(host);
    for (const ProcessRoot& root : extra_roots) {
        if (walk.add(root.id)) walk.descend(root);
    }
    return walk.found;
}
