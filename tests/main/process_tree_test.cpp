#include "main/process_tree.h"

#include <gtest/gtest.h>

namespace {

using Ids = std::vector<uint32_t>;

constexpr uint32_t host = 100;
const ProcessRoot host_root{host, 1000};

ProcessRecord rec(uint32_t id, uint32_t parent, std::optional<uint64_t> created) { return {id, parent, created}; }

struct TreeCase {
    const char* name;
    std::vector<ProcessRecord> snapshot;
    std::vector<ProcessRoot> extra;
    Ids expected;
};

TEST(CollectDescendants, WalksTheTreeSoundly) {
    const TreeCase cases[] = {
        {"no children", {rec(1, 0, 0), rec(host, 1, 1000)}, {}, {}},
        {"empty snapshot", {}, {}, {}},
        {"children in snapshot order, then depth first from the last child",
         {rec(host, 1, 1000), rec(201, host, 1100), rec(202, host, 1200), rec(301, 201, 1300),
          rec(302, 202, 1400), rec(401, 302, 1500)},
         {},
         {201, 202, 302, 401, 301}},
        {"grandchild whose parent already ended keeps its parent ID",
         {rec(host, 1, 1000), rec(301, 201, 1300), rec(201, host, 1100)},
         {},
         {201, 301}},
        {"an entry naming itself as parent", {rec(host, 1, 1000), rec(201, host, 1100), rec(201, 201, 1100)}, {},
         {201}},
        {"self-parented idle process", {rec(0, 0, 0), rec(host, 1, 1000)}, {}, {}},
        {"duplicate record", {rec(host, 1, 1000), rec(201, host, 1100), rec(201, host, 1100)}, {}, {201}},
        {"the host never lists itself", {rec(host, 201, 1000), rec(201, host, 1000)}, {}, {201}},
        {"reused ID: a process older than the host named as its child",
         {rec(50, host, 500), rec(host, 1, 1000), rec(201, host, 1100)},
         {},
         {201}},
        {"reused ID deeper down: older than the descendant whose ID it names",
         {rec(host, 1, 1000), rec(201, host, 2000), rec(60, 201, 1500), rec(61, 60, 1600)},
         {},
         {201}},
        {"created in the same tick as its parent counts", {rec(host, 1, 1000), rec(201, host, 1000)}, {}, {201}},
        {"unknown creation time does not count",
         {rec(host, 1, 1000), rec(201, host, std::nullopt), rec(301, 201, 1300)},
         {},
         {}},
        {"browser process outside the host's tree, with its children",
         {rec(host, 1, 1000), rec(201, host, 1100), rec(500, 7, 900), rec(501, 500, 950), rec(502, 500, 800)},
         {{500, 900}},
         {201, 500, 501}},
        {"browser process already found under the host is listed once",
         {rec(host, 1, 1000), rec(201, host, 1100), rec(301, 201, 1200)},
         {{201, 1100}, {201, 1100}},
         {201, 301}},
        {"browser process that has gone still counts by its held handle", {rec(host, 1, 1000)}, {{700, std::nullopt}},
         {700}},
        {"a browser root equal to the host is ignored", {rec(host, 1, 1000)}, {{host, 1000}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(collect_descendants(c.snapshot, host_root, c.extra), c.expected);
    }
}

TEST(CollectDescendants, NeedsTheHostsCreationTime) {
    EXPECT_EQ(collect_descendants({rec(201, host, 1100)}, {host, std::nullopt}), Ids{});
}

TEST(CollectDescendants, SurvivesACycleOfReusedIds) {
    // Two records that name each other, with equal times: each is found once and the walk ends.
    const std::vector<ProcessRecord> snapshot{rec(host, 1, 1000), rec(201, host, 1100), rec(202, 201, 1100),
                                              rec(201, 202, 1100)};
    EXPECT_EQ(collect_descendants(snapshot, host_root), (Ids{201, 202}));
}

}  // namespace
