#include "main/process_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>

namespace {

using Ids = std::vector<uint32_t>;

constexpr uint32_t host = 100;
constexpr uint32_t access_denied = 5;

// A fake system in which a handle names a process object, not an ID: an ID can pass from one
// process to another while a handle keeps naming the first.
struct FakeProcess {
    uint32_t id;
    std::optional<uint64_t> created;
    bool running = true;
};

class FakeSystem {
public:
    std::deque<FakeProcess> processes;         // stable addresses: a handle points to one
    std::map<uint32_t, FakeProcess*> holder;   // the process that holds each ID now
    std::map<uint32_t, uint32_t> refused;      // IDs whose open fails, with the error code
    Ids opened;                                // every ID asked for, in order

    FakeProcess* start(uint32_t id, std::optional<uint64_t> created) {
        processes.push_back({id, created});
        return holder[id] = &processes.back();
    }
    // The process that holds `id` ends, and the ID goes to a new process.
    FakeProcess* reuse(uint32_t id, uint64_t created) {
        holder.at(id)->running = false;
        return start(id, created);
    }
    ProcessHandle handle_of(uint32_t id) { return holder.at(id); }

    OpenProcessFn opener() {
        return [this](uint32_t id) -> OpenedProcess {
            opened.push_back(id);
            if (const auto error = refused.find(id); error != refused.end()) return {nullptr, error->second, {}};
            const auto found = holder.find(id);
            if (found == holder.end() || !found->second->running) return {nullptr, 87, {}};
            return {found->second, 0, found->second->created};
        };
    }
    static TerminateProcessFn terminator() {
        return [](ProcessHandle handle) -> std::optional<uint32_t> {
            auto* process = static_cast<FakeProcess*>(handle);
            if (!process->running) return access_denied;
            process->running = false;
            return std::nullopt;
        };
    }
};

struct Rec {
    uint32_t id;
    uint32_t parent;
    std::optional<uint64_t> created;
};

struct Root {
    uint32_t id;
    std::optional<uint64_t> created;
};

// The system of a snapshot: one process per ID (the first record's time), and one for every root
// whose ID the snapshot does not hold (a browser process that has already gone).
struct World {
    FakeSystem system;
    std::vector<SnapshotEntry> snapshot;
    std::vector<ProcessRoot> roots;
    ProcessRoot host_root{host, 1000, nullptr};

    World(const std::vector<Rec>& records, const std::vector<Root>& extra = {}) {
        for (const Rec& r : records) {
            snapshot.push_back({r.id, r.parent});
            if (!system.holder.count(r.id)) system.start(r.id, r.created);
        }
        for (const Root& root : extra) {
            if (!system.holder.count(root.id)) system.start(root.id, root.created);
            roots.push_back({root.id, root.created, system.handle_of(root.id)});
        }
    }
    ProcessTree walk() { return collect_descendants(snapshot, host_root, roots, system.opener()); }
};

// What every walk must hold to: no ID opened twice, neither the host's nor a root's opened, and
// only IDs whose snapshot parent is the host or a listed member.
void expect_sound_queries(const World& world, const ProcessTree& tree) {
    std::set<uint32_t> in_tree{host};
    for (const TreeMember& member : tree.members) in_tree.insert(member.id);
    std::set<uint32_t> seen;
    for (uint32_t id : world.system.opened) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(seen.insert(id).second) << "opened twice";
        EXPECT_NE(id, host);
        for (const ProcessRoot& root : world.roots) EXPECT_NE(id, root.id) << "a root is taken with its handle";
        const bool below_tree = std::any_of(world.snapshot.begin(), world.snapshot.end(), [&](const SnapshotEntry& e) {
            return e.id == id && in_tree.count(e.parent_id);
        });
        EXPECT_TRUE(below_tree) << "opened although its parent is not in the tree";
    }
}

TEST(CollectDescendants, WalksTheTreeSoundly) {
    struct Case {
        const char* name;
        std::vector<Rec> snapshot;
        std::vector<Root> extra;
        Ids expected;
        std::map<uint32_t, uint32_t> refused = {};
    };
    const Case cases[] = {
        {"no children", {{1, 0, 0}, {host, 1, 1000}}, {}, {}},
        {"empty snapshot", {}, {}, {}},
        {"children in snapshot order, then depth first from the last child",
         {{host, 1, 1000}, {201, host, 1100}, {202, host, 1200}, {301, 201, 1300}, {302, 202, 1400}, {401, 302, 1500}},
         {},
         {201, 202, 302, 401, 301}},
        {"grandchild whose parent already ended keeps its parent ID",
         {{host, 1, 1000}, {301, 201, 1300}, {201, host, 1100}},
         {},
         {201, 301}},
        {"an entry naming itself as parent", {{host, 1, 1000}, {201, host, 1100}, {201, 201, 1100}}, {}, {201}},
        {"self-parented idle process", {{0, 0, 0}, {host, 1, 1000}}, {}, {}},
        {"duplicate record", {{host, 1, 1000}, {201, host, 1100}, {201, host, 1100}}, {}, {201}},
        {"the host never lists itself", {{host, 201, 1000}, {201, host, 1000}}, {}, {201}},
        {"reused ID: a process older than the host named as its child",
         {{50, host, 500}, {host, 1, 1000}, {201, host, 1100}},
         {},
         {201}},
        {"reused ID deeper down: older than the descendant whose ID it names",
         {{host, 1, 1000}, {201, host, 2000}, {60, 201, 1500}, {61, 60, 1600}},
         {},
         {201}},
        {"created in the same tick as its parent counts", {{host, 1, 1000}, {201, host, 1000}}, {}, {201}},
        {"unknown creation time does not count",
         {{host, 1, 1000}, {201, host, std::nullopt}, {301, 201, 1300}},
         {},
         {}},
        {"a child that cannot be opened is listed, and nothing below it is walked",
         {{host, 1, 1000}, {201, host, 1100}, {202, host, 1200}, {301, 201, 1300}},
         {},
         {201, 202},
         {{201, access_denied}}},
        {"browser process outside the host's tree, with its children",
         {{host, 1, 1000}, {201, host, 1100}, {500, 7, 900}, {501, 500, 950}, {502, 500, 800}},
         {{500, 900}},
         {201, 500, 501}},
        {"browser process already found under the host is listed once",
         {{host, 1, 1000}, {201, host, 1100}, {301, 201, 1200}},
         {{201, 1100}, {201, 1100}},
         {201, 301}},
        {"browser process older than the host's child of its ID is listed as a root",
         {{host, 1, 1000}, {500, host, 900}, {501, 500, 950}},
         {{500, 900}},
         {500, 501}},
        {"browser process that has gone still counts by its held handle", {{host, 1, 1000}}, {{700, std::nullopt}},
         {700}},
        {"a browser root equal to the host is ignored", {{host, 1, 1000}}, {{host, 1000}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world(c.snapshot, c.extra);
        world.system.refused = c.refused;
        const ProcessTree tree = world.walk();
        EXPECT_EQ(member_ids(tree), c.expected);
        expect_sound_queries(world, tree);
        for (const TreeMember& member : tree.members) {
            if (member.handle) EXPECT_EQ(static_cast<FakeProcess*>(member.handle)->id, member.id);
        }
    }
}

TEST(CollectDescendants, AChildThatCannotBeOpenedKeepsItsErrorCode) {
    World world({{host, 1, 1000}, {201, host, 1100}, {202, host, 1200}});
    world.system.refused[202] = access_denied;
    const ProcessTree tree = world.walk();
    ASSERT_EQ(tree.members.size(), 2u);
    EXPECT_NE(tree.members[0].handle, nullptr);
    EXPECT_EQ(tree.members[1].handle, nullptr);
    EXPECT_EQ(tree.members[1].open_error, access_denied);
    EXPECT_EQ(tree.opened, std::vector<ProcessHandle>{world.system.handle_of(201)});
}

TEST(CollectDescendants, NeedsTheHostsCreationTime) {
    World world({{201, host, 1100}});
    world.host_root.created = std::nullopt;
    EXPECT_EQ(member_ids(world.walk()), Ids{});
    EXPECT_EQ(world.system.opened, Ids{}) << "nothing is opened below a parent of unknown age";
}

TEST(CollectDescendants, SurvivesACycleOfReusedIds) {
    // Two records that name each other, with equal times: each is found once and the walk ends.
    World world({{host, 1, 1000}, {201, host, 1100}, {202, 201, 1100}, {201, 202, 1100}});
    EXPECT_EQ(member_ids(world.walk()), (Ids{201, 202}));
}

TEST(CollectDescendants, OpensOnlyTheChildrenOfTheTreeAndEachIdOnce) {
    std::vector<Rec> records{{host, 1, 1000}, {201, host, 1100}, {202, host, 1200}, {301, 201, 1300}};
    // A busy machine: processes under other parents are never asked about.
    for (uint32_t id = 2; id < 60; ++id) records.push_back({id + 1000, id, 10 * id});
    // An older stranger recorded under two of ours: opened once, listed never.
    records.push_back({50, host, 500});
    records.push_back({50, 202, 500});
    // The browser process, recorded under the host: its held handle is used, not opened.
    records.push_back({500, host, 1150});
    records.push_back({501, 500, 1160});
    World world(records, {{500, 1150}});
    const ProcessTree tree = world.walk();
    EXPECT_EQ(member_ids(tree), (Ids{201, 202, 500, 501, 301}));
    EXPECT_EQ(world.system.opened, (Ids{201, 202, 50, 501, 301}));
    expect_sound_queries(world, tree);
    // Every handle the walk opened is given back, the stranger's too; the root's is not.
    std::vector<ProcessHandle> expected_opened;
    for (uint32_t id : {201, 202, 50, 501, 301}) expected_opened.push_back(world.system.handle_of(id));
    EXPECT_EQ(tree.opened, expected_opened);
}

TEST(ConfirmDescendants, KeepsWhatTheLaterSnapshotConfirms) {
    struct Case {
        const char* name;
        std::vector<SnapshotEntry> later;
        Ids expected;
    };
    // Found: 201 and 202 under the host, 301 under 201, 401 under 301, 302 (not opened) under 202,
    // and the browser root 500 with 501 below it.
    const Case cases[] = {
        {"everything confirmed",
         {{host, 1}, {201, host}, {202, host}, {301, 201}, {401, 301}, {500, 7}, {501, 500}},
         {201, 202, 301, 401, 500, 501}},
        {"an ID that went to another process before it was opened: dropped with what was found below it",
         {{host, 1}, {201, host}, {202, host}, {301, 900}, {401, 301}, {500, 7}, {501, 500}},
         {201, 202, 500, 501}},
        {"a member that has exited since: dropped with what was found below it",
         {{host, 1}, {201, host}, {202, host}, {401, 301}, {500, 7}, {501, 500}},
         {201, 202, 500, 501}},
        {"a root that has exited stays, with its confirmed children",
         {{host, 1}, {201, host}, {202, host}, {301, 201}, {401, 301}, {501, 500}},
         {201, 202, 301, 401, 500, 501}},
        {"an unopened member goes with its parent", {{201, host}, {301, 201}, {401, 301}, {501, 500}},
         {201, 301, 401, 500, 501}},
        {"an empty later snapshot leaves the roots", {}, {500}},
    };
    World world({{host, 1, 1000}, {201, host, 1100}, {202, host, 1200}, {301, 201, 1300}, {401, 301, 1400},
                 {302, 202, 1500}, {500, 7, 900}, {501, 500, 950}},
                {{500, 900}});
    world.system.refused[302] = access_denied;
    const ProcessTree tree = world.walk();
    ASSERT_EQ(member_ids(tree), (Ids{201, 202, 302, 301, 401, 500, 501}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessTree kept = confirm_descendants(tree, host, c.later);
        Ids expected = c.expected;
        // 302 could not be opened: it stays (for its log line) while 202 does.
        const bool parent_kept = std::find(expected.begin(), expected.end(), 202u) != expected.end();
        if (parent_kept) expected.insert(std::find(expected.begin(), expected.end(), 202u) + 1, 302u);
        EXPECT_EQ(member_ids(kept), expected);
        EXPECT_EQ(kept.opened, tree.opened) << "every opened handle is still given back";
    }
}

TEST(EndTreeMembers, AnIdReusedBeforeTheEndIsNeverEnded) {
    World world({{host, 1, 1000}, {201, host, 1100}, {301, 201, 1300}, {302, 201, 1400}});
    FakeProcess* child = world.system.holder.at(201);
    const ProcessTree found = world.walk();
    const ProcessTree tree = confirm_descendants(found, host, world.snapshot);
    ASSERT_EQ(member_ids(tree), (Ids{201, 301, 302}));

    // Between the walk and the end, 201 exits and its ID goes to a new, unrelated process; so does 302's.
    FakeProcess* stranger = world.system.reuse(201, 5000);
    FakeProcess* other_stranger = world.system.reuse(302, 5100);
    std::vector<std::string> lines;
    const int count = end_tree_members(tree, FakeSystem::terminator(), [&](const std::string& line) { lines.push_back(line); });

    EXPECT_TRUE(stranger->running);
    EXPECT_TRUE(other_stranger->running);
    EXPECT_FALSE(child->running);
    EXPECT_FALSE(world.system.processes[2].running) << "301 was ended";
    EXPECT_EQ(count, 1);
    EXPECT_EQ(lines, (std::vector<std::string>{"tree: [201, 301, 302]", "tree: terminate 201 failed 5",
                                               "tree: terminate 302 failed 5"}));
}

TEST(EndTreeMembers, AnIdReusedBetweenTheSnapshotAndTheWalkIsNeverEnded) {
    // The snapshot lists 301 under our 201; before the walk opens it, 301 exits and a new process
    // of another parent gets its ID. Being new, it passes the age test; the later snapshot does not.
    World world({{host, 1, 1000}, {201, host, 1100}, {301, 201, 1300}});
    world.system.reuse(301, 4000);
    const ProcessTree found = world.walk();
    EXPECT_EQ(member_ids(found), (Ids{201, 301}));
    const ProcessTree tree = confirm_descendants(found, host, {{host, 1}, {201, host}, {301, 900}});
    const int count = end_tree_members(tree, FakeSystem::terminator(), [](const std::string&) {});
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(world.system.holder.at(301)->running);
    EXPECT_FALSE(world.system.holder.at(201)->running);
}

TEST(EndTreeMembers, WritesTheListThenEachFailureInListOrder) {
    struct Case {
        const char* name;
        std::vector<Rec> snapshot;
        std::map<uint32_t, uint32_t> refused;
        Ids already_gone;  // exited after the walk opened them
        std::vector<std::string> lines;
        int count;
    };
    const Case cases[] = {
        {"no children", {{host, 1, 1000}}, {}, {}, {"tree: []"}, 0},
        {"all ended", {{host, 1, 1000}, {201, host, 1100}, {202, host, 1200}}, {}, {}, {"tree: [201, 202]"}, 2},
        {"an open failure and a terminate failure do not stop the others",
         {{host, 1, 1000}, {201, host, 1100}, {202, host, 1200}, {203, host, 1300}, {204, host, 1400}},
         {{202, 5}, {204, 87}},
         {203},
         {"tree: [201, 202, 203, 204]", "tree: open 202 failed 5", "tree: terminate 203 failed 5",
          "tree: open 204 failed 87"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world(c.snapshot);
        world.system.refused = c.refused;
        const ProcessTree tree = world.walk();
        for (uint32_t id : c.already_gone) world.system.holder.at(id)->running = false;
        std::vector<std::string> lines;
        EXPECT_EQ(end_tree_members(tree, FakeSystem::terminator(), [&](const std::string& line) { lines.push_back(line); }),
                  c.count);
        EXPECT_EQ(lines, c.lines);
    }
}

}  // namespace
