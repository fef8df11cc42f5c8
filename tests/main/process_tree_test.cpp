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
// process to another while a handle keeps naming the first. As on Windows, a process that has
// ended keeps its ID, and can still be opened by it, while any handle to it is open.
struct FakeProcess {
    uint32_t id;
    std::optional<uint64_t> created;
    uint32_t parent = 0;
    bool running = true;
    int handles = 0;
    bool in_job = false;  // in the host's job
};

struct FakeHandle {
    FakeProcess* process;
    bool can_end;
    bool open = true;
};

class FakeSystem {
public:
    std::deque<FakeProcess> processes;         // stable addresses: a handle points to one
    std::deque<FakeHandle> handles;
    std::map<uint32_t, FakeProcess*> holder;   // the process that holds each ID now
    std::map<uint32_t, uint32_t> refused;      // IDs whose every open fails, with the error code
    std::map<uint32_t, uint32_t> refused_end;  // IDs that grant their age but not the right to end them
    Ids asked_age;                             // every ID opened for its age, in order
    Ids asked_end;                             // every ID opened to be ended, in order
    Ids asked_job;                             // every ID asked whether it is in the host's job
    std::set<uint32_t> job_unanswered;         // IDs for which the job cannot be asked
    std::set<uint32_t> job_listed;             // every ID the job's list ever gave
    uint32_t job_list_error = 0;               // the job's list cannot be read: this error

    FakeProcess* start(uint32_t id, std::optional<uint64_t> created, uint32_t parent = 0) {
        processes.push_back({id, created, parent});
        return holder[id] = &processes.back();
    }
    // The process that holds `id` ends, and the ID goes to a new process (whatever handles say).
    FakeProcess* reuse(uint32_t id, uint64_t created, uint32_t parent = 0) {
        holder.at(id)->running = false;
        return start(id, created, parent);
    }
    // The process ends by itself; its ID is free once no handle holds it.
    void exit(uint32_t id) {
        FakeProcess* process = holder.at(id);
        process->running = false;
        free_if_unheld(process);
    }
    FakeProcess* holding(uint32_t id) {
        const auto found = holder.find(id);
        return found == holder.end() ? nullptr : found->second;
    }
    static FakeProcess* process_of(ProcessHandle handle) { return static_cast<FakeHandle*>(handle)->process; }
    ProcessHandle hand_out(FakeProcess* process, bool can_end) {
        ++process->handles;
        handles.push_back({process, can_end});
        return &handles.back();
    }
    // The running processes with their parents, as a snapshot would list them now.
    std::vector<SnapshotEntry> listing() const {
        std::vector<SnapshotEntry> entries;
        for (const FakeProcess& process : processes) {
            if (process.running) entries.push_back({process.id, process.parent});
        }
        return entries;
    }

    ProcessOpeners openers() {
        return {[this](uint32_t id) -> ProcessAge {
                    asked_age.push_back(id);
                    if (const auto error = refused.find(id); error != refused.end()) return {nullptr, error->second, {}};
                    FakeProcess* process = holding(id);
                    if (!process) return {nullptr, 87, {}};
                    return {hand_out(process, false), 0, process->created};
                },
                [this](uint32_t id) -> EndHandle {
                    asked_end.push_back(id);
                    for (const auto* refusals : {&refused, &refused_end}) {
                        if (const auto error = refusals->find(id); error != refusals->end()) return {nullptr, error->second};
                    }
                    FakeProcess* process = holding(id);
                    if (!process) return {nullptr, 87};
                    return {hand_out(process, true), 0};
                }};
    }
    // The job's processes that run, in the order they started (joined), as the job lists them.
    JobList job_listing() {
        if (job_list_error) return {{}, job_list_error};
        JobList list;
        for (const FakeProcess& process : processes) {
            if (process.running && process.in_job) list.ids.push_back(process.id);
        }
        job_listed.insert(list.ids.begin(), list.ids.end());
        return list;
    }
    // Opened for limited information, as the age is, and asked about the job through that handle.
    JobQuery job() {
        return [this](uint32_t id) -> JobLook {
            asked_job.push_back(id);
            if (const auto error = refused.find(id); error != refused.end()) return {nullptr, error->second, {}};
            FakeProcess* process = holding(id);
            if (!process) return {nullptr, 87, {}};
            const ProcessHandle handle = hand_out(process, false);
            if (job_unanswered.count(id)) return {handle, 0, std::nullopt};
            return {handle, 0, process->in_job};
        };
    }
    static TerminateProcessFn terminator() {
        return [](ProcessHandle handle) -> std::optional<uint32_t> {
            auto* fake = static_cast<FakeHandle*>(handle);
            if (!fake->open || !fake->can_end) return 6;
            if (!fake->process->running) return access_denied;
            fake->process->running = false;
            return std::nullopt;
        };
    }
    std::function<void(ProcessHandle)> closer() {
        return [this](ProcessHandle handle) {
            auto* fake = static_cast<FakeHandle*>(handle);
            ASSERT_TRUE(fake->open) << "closed twice";
            fake->open = false;
            --fake->process->handles;
            free_if_unheld(fake->process);
        };
    }
    // Handles still open, by process ID.
    std::multiset<uint32_t> held_ids() const {
        std::multiset<uint32_t> ids;
        for (const FakeHandle& handle : handles) {
            if (handle.open) ids.insert(handle.process->id);
        }
        return ids;
    }

private:
    void free_if_unheld(FakeProcess* process) {
        if (!process->running && process->handles == 0 && holding(process->id) == process) holder.erase(process->id);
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

// The system of a snapshot: one process per ID (the first record's time and parent), and one for
// every root whose ID the snapshot does not hold (a browser process that has already gone).
struct World {
    FakeSystem system;
    std::vector<SnapshotEntry> snapshot;
    std::vector<ProcessRoot> roots;
    ProcessRoot host_root{host, 1000, nullptr};

    World(const std::vector<Rec>& records, const std::vector<Root>& extra = {}) {
        for (const Rec& r : records) {
            snapshot.push_back({r.id, r.parent});
            if (!system.holder.count(r.id)) system.start(r.id, r.created, r.parent);
        }
        for (const Root& root : extra) {
            if (!system.holder.count(root.id)) system.start(root.id, root.created);
            roots.push_back({root.id, root.created, system.hand_out(system.holder.at(root.id), true)});
        }
    }
    ProcessTree walk() { return TreeWalk(host_root, roots, system.openers()).walk(snapshot); }
};

// What every walk must hold to: no ID opened twice for its age, neither the host's nor a root's
// opened, only IDs whose snapshot parent is the host or a listed member of known age, and only
// members opened to be ended, each once.
void expect_sound_queries(const World& world, const ProcessTree& tree) {
    std::set<uint32_t> may_have_children{host};
    std::set<uint32_t> in_tree;
    for (const TreeMember& member : tree.members) {
        in_tree.insert(member.id);
        if (member.age_known) may_have_children.insert(member.id);
    }
    for (const ProcessRoot& root : world.roots) may_have_children.insert(root.id);
    std::set<uint32_t> seen;
    for (uint32_t id : world.system.asked_age) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(seen.insert(id).second) << "opened twice";
        EXPECT_NE(id, host);
        for (const ProcessRoot& root : world.roots) EXPECT_NE(id, root.id) << "a root is taken with its handle";
        const bool below_tree = std::any_of(world.snapshot.begin(), world.snapshot.end(), [&](const SnapshotEntry& e) {
            return e.id == id && e.parent_id != id && may_have_children.count(e.parent_id);
        });
        EXPECT_TRUE(below_tree) << "opened although its parent is not in the tree with a known age";
    }
    std::set<uint32_t> ended;
    for (uint32_t id : world.system.asked_end) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(ended.insert(id).second) << "opened twice to be ended";
        EXPECT_TRUE(in_tree.count(id)) << "only a member is opened to be ended";
        EXPECT_TRUE(seen.count(id)) << "its age was read first";
    }
}

TEST(CollectDescendants, WalksTheTreeSoundly) {
    struct Case {
        const char* name;
        std::vector<Rec> snapshot;
        std::vector<Root> extra;
        Ids expected;
        std::map<uint32_t, uint32_t> refused = {};
        std::map<uint32_t, uint32_t> refused_end = {};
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
        {"the host never lists itself", {{host, 201, 1000}, {201, host, 1100}}, {}, {201}},
        {"reused ID: a process older than the host named as its child",
         {{50, host, 500}, {host, 1, 1000}, {201, host, 1100}},
         {},
         {201}},
        {"reused ID deeper down: older than the descendant whose ID it names",
         {{host, 1, 1000}, {201, host, 2000}, {60, 201, 1500}, {61, 60, 1600}},
         {},
         {201}},
        // It cannot be told from a stranger started in that tick by the ID's previous holder.
        {"created in the same tick as its parent does not count",
         {{host, 1, 1000}, {201, host, 1000}, {202, host, 1001}, {301, 202, 1001}},
         {},
         {202}},
        {"unknown creation time does not count",
         {{host, 1, 1000}, {201, host, std::nullopt}, {301, 201, 1300}},
         {},
         {}},
        // What is recorded below it may have been started by its ID's previous holder.
        {"a child whose age cannot be read is listed, and nothing below it",
         {{host, 1, 1000}, {201, host, 1100}, {202, host, 1200}, {301, 201, 1300}, {302, 201, 900}, {401, 301, 1250},
          {402, 301, 1400}},
         {},
         {201, 202},
         {{201, access_denied}}},
        {"a grandchild whose age cannot be read",
         {{host, 1, 1000}, {201, host, 1100}, {301, 201, 1300}, {401, 301, 1400}, {302, 201, 1200}},
         {},
         {201, 301, 302},
         {{301, 87}}},
        {"a child that refuses to be ended is still judged by its age, and what it started counts",
         {{host, 1, 1000}, {201, host, 1100}, {301, 201, 1300}, {302, 201, 1050}},
         {},
         {201, 301},
         {},
         {{201, access_denied}}},
        {"an older stranger that refuses to be ended is no member, nor is what it started",
         {{host, 1, 1000}, {50, host, 500}, {51, 50, 1100}, {201, host, 1100}},
         {},
         {201},
         {},
         {{50, access_denied}}},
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
        world.system.refused_end = c.refused_end;
        const ProcessTree tree = world.walk();
        EXPECT_EQ(member_ids(tree), c.expected);
        expect_sound_queries(world, tree);
        for (const TreeMember& member : tree.members) {
            if (member.handle) EXPECT_EQ(FakeSystem::process_of(member.handle)->id, member.id);
            const bool refused = c.refused.count(member.id) || c.refused_end.count(member.id);
            EXPECT_EQ(member.handle == nullptr, refused) << member.id;
        }
    }
}

TEST(CollectDescendants, AChildThatCannotBeOpenedKeepsItsErrorCode) {
    World world({{host, 1, 1000}, {201, host, 1100}, {202, host, 1200}, {203, host, 1300}});
    world.system.refused[202] = access_denied;
    world.system.refused_end[203] = access_denied;
    const ProcessTree tree = world.walk();
    ASSERT_EQ(tree.members.size(), 3u);
    EXPECT_NE(tree.members[0].handle, nullptr);
    EXPECT_TRUE(tree.members[0].age_known);
    EXPECT_EQ(tree.members[1].handle, nullptr);
    EXPECT_EQ(tree.members[1].open_error, access_denied);
    EXPECT_FALSE(tree.members[1].age_known);
    EXPECT_EQ(tree.members[2].handle, nullptr);
    EXPECT_EQ(tree.members[2].open_error, access_denied);
    EXPECT_TRUE(tree.members[2].age_known) << "its age was read through the limited open";
    EXPECT_EQ(world.system.asked_end, (Ids{201, 203}));
}

TEST(CollectDescendants, NeedsTheHostsCreationTime) {
    World world({{201, host, 1100}});
    world.host_root.created = std::nullopt;
    EXPECT_EQ(member_ids(world.walk()), Ids{});
    EXPECT_EQ(world.system.asked_age, Ids{}) << "nothing is opened below a parent of unknown age";
}

TEST(CollectDescendants, SurvivesACycleOfReusedIds) {
    // Two records that name each other: each is found once and the walk ends.
    World world({{host, 1, 1000}, {201, host, 1100}, {202, 201, 1200}, {201, 202, 1100}});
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
    TreeWalk walk(world.host_root, world.roots, world.system.openers());
    const ProcessTree tree = walk.walk(world.snapshot);
    EXPECT_EQ(member_ids(tree), (Ids{201, 202, 500, 501, 301}));
    EXPECT_EQ(world.system.asked_age, (Ids{201, 202, 50, 501, 301}));
    EXPECT_EQ(world.system.asked_end, (Ids{201, 202, 501, 301}));
    expect_sound_queries(world, tree);
    // Only the stranger's handle is no longer needed.
    const std::vector<ProcessHandle> strangers = walk.stranger_handles();
    ASSERT_EQ(strangers.size(), 1u);
    EXPECT_EQ(FakeSystem::process_of(strangers[0])->id, 50u);
}

TEST(CollectDescendants, AWalkOverALaterSnapshotAddsOnlyWhatIsNew) {
    World world({{host, 1, 1000}, {201, host, 1100}, {301, 201, 1200}, {50, host, 500}, {500, 7, 900}},
                {{500, 900}});
    TreeWalk walk(world.host_root, world.roots, world.system.openers());
    ASSERT_EQ(member_ids(walk.walk(world.snapshot)), (Ids{201, 301, 500}));
    // Meanwhile the host, 201, 301 and the browser root each started one more, and 301 has exited
    // (its ID still held by the walk's handles).
    world.system.start(202, 1300, host);
    world.system.start(401, 1400, 301);
    world.system.start(302, 1500, 201);
    world.system.start(501, 1600, 500);
    const std::vector<SnapshotEntry> later{{host, 1}, {201, host}, {50, host}, {202, host}, {302, 201}, {401, 301},
                                           {500, 7}, {501, 500}};
    const ProcessTree late = walk.walk(later);
    EXPECT_EQ(member_ids(late), (Ids{202, 302, 501, 401}));
    for (const TreeMember& member : late.members) EXPECT_FALSE(member.root);
    EXPECT_EQ(world.system.asked_age, (Ids{201, 50, 301, 202, 302, 501, 401})) << "nothing asked about twice";
    EXPECT_EQ(member_ids(walk.walk(later)), Ids{}) << "a third walk finds nothing new";
}

TEST(ConfirmDescendants, KeepsWhatTheLaterSnapshotConfirms) {
    struct Case {
        const char* name;
        std::vector<SnapshotEntry> later;
        Ids expected;
    };
    // Found: 201 and 202 under the host, 301 under 201, 401 under 301, 302 (age unknown) under 202,
    // 303 (refuses to be ended) under 202, and the browser root 500 with 501 below it.
    const Case cases[] = {
        {"everything confirmed",
         {{host, 1}, {201, host}, {202, host}, {301, 201}, {401, 301}, {303, 202}, {500, 7}, {501, 500}},
         {201, 202, 303, 301, 401, 500, 501}},
        {"an ID that went to another process before it was opened: dropped with what was found below it",
         {{host, 1}, {201, host}, {202, host}, {301, 900}, {401, 301}, {303, 202}, {500, 7}, {501, 500}},
         {201, 202, 303, 500, 501}},
        {"a member that has exited since: dropped with what was found below it",
         {{host, 1}, {201, host}, {202, host}, {401, 301}, {500, 7}, {501, 500}},
         {201, 202, 500, 501}},
        {"a root that has exited stays, with its confirmed children",
         {{host, 1}, {201, host}, {202, host}, {301, 201}, {401, 301}, {303, 202}, {501, 500}},
         {201, 202, 303, 301, 401, 500, 501}},
        {"a member of unknown age goes with its parent", {{201, host}, {301, 201}, {401, 301}, {501, 500}},
         {201, 301, 401, 500, 501}},
        {"an empty later snapshot leaves the roots", {}, {500}},
    };
    World world({{host, 1, 1000}, {201, host, 1100}, {202, host, 1200}, {301, 201, 1300}, {401, 301, 1400},
                 {302, 202, 1500}, {303, 202, 1600}, {500, 7, 900}, {501, 500, 950}},
                {{500, 900}});
    world.system.refused[302] = access_denied;
    world.system.refused_end[303] = access_denied;
    const ProcessTree tree = world.walk();
    ASSERT_EQ(member_ids(tree), (Ids{201, 202, 302, 303, 301, 401, 500, 501}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessTree kept = confirm_descendants(tree, {host}, c.later);
        Ids expected = c.expected;
        // 302's age is unknown: it stays (for its log line) while 202 does.
        const bool parent_kept = std::find(expected.begin(), expected.end(), 202u) != expected.end();
        if (parent_kept) expected.insert(std::find(expected.begin(), expected.end(), 202u) + 1, 302u);
        EXPECT_EQ(member_ids(kept), expected);
    }
}

TEST(ConfirmDescendants, ParentsConfirmedBeforeAreTrusted) {
    // Members of a later walk, found below members that an earlier confirmation kept.
    ProcessTree late;
    late.members = {{202, host, nullptr, 0, false, true}, {302, 201, nullptr, 0, false, true},
                    {402, 301, nullptr, 0, false, true}, {403, 302, nullptr, 0, false, true}};
    const std::vector<SnapshotEntry> later{{202, host}, {302, 201}, {402, 301}, {403, 302}};
    EXPECT_EQ(member_ids(confirm_descendants(late, {host, 201}, later)), (Ids{202, 302, 403}));
    EXPECT_EQ(member_ids(confirm_descendants(late, {host, 201, 301}, later)), (Ids{202, 302, 402, 403}));
    EXPECT_EQ(member_ids(confirm_descendants(late, {}, later)), Ids{});
}

TEST(EndTreeMembers, AnIdReusedBeforeTheEndIsNeverEnded) {
    World world({{host, 1, 1000}, {201, host, 1100}, {301, 201, 1300}, {302, 201, 1400}});
    FakeProcess* child = world.system.holder.at(201);
    const ProcessTree found = world.walk();
    const ProcessTree tree = confirm_descendants(found, {host}, world.snapshot);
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
    const ProcessTree tree = confirm_descendants(found, {host}, {{host, 1}, {201, host}, {301, 900}});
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

// The whole ending over a live fake: each snapshot, and each of the job's lists, tells what runs at
// that moment, and `events` changes the system right after the look of that number (1 is the
// first, snapshots and lists counted together) was taken.
struct Ending {
    FakeSystem system;
    ProcessRoot host_root{host, 1000, nullptr};
    std::vector<ProcessRoot> roots;
    std::map<int, std::function<void()>> events;
    std::vector<std::string> lines;
    int looks = 0;
    int snapshots = 0;
    bool job = false;                // whether the host has its job
    std::optional<uint64_t> clock;  // the latest creation time a child by age may have

    Ending() { system.start(host, 1000, 1)->in_job = true; }
    ProcessSystem calls() {
        return {[this] {
                    const std::vector<SnapshotEntry> entries = system.listing();
                    ++snapshots;
                    after_look();
                    return entries;
                },
                system.openers(), FakeSystem::terminator(), system.closer(),
                [this](const std::string& line) { lines.push_back(line); }, job ? system.job() : JobQuery(),
                job ? std::function<JobList()>([this] {
                    const JobList list = system.job_listing();
                    after_look();
                    return list;
                })
                    : std::function<JobList()>(),
                [this] { return clock; }};
    }
    void after_look() {
        if (const auto event = events.find(++looks); event != events.end()) event->second();
    }
    // A process of the host's job (started by the host or one of its descendants).
    FakeProcess* own(uint32_t id, uint64_t created, uint32_t parent) {
        FakeProcess* process = system.start(id, created, parent);
        process->in_job = true;
        return process;
    }
    // A browser process reported by a page, with the handle held since.
    void root(uint32_t id) { roots.push_back({id, system.holder.at(id)->created, system.hand_out(system.holder.at(id), true)}); }
    int run() { return end_descendants(calls(), host_root, roots); }
    bool running(uint32_t id) { return system.holding(id) && system.holding(id)->running; }
};

TEST(EndDescendants, WithAJobItsMembersAreTheHostsProcesses) {
    struct Case {
        const char* name;
        bool job;
        std::function<void(Ending&)> setup;
        std::vector<std::string> lines;
        Ids ended;
        Ids kept;
    };
    const Case cases[] = {
        {"in the job: children, grandchildren, and one whose parent has gone",
         true,
         [](Ending& e) {
             e.own(201, 1100, host);
             e.own(301, 1200, 201);
             e.own(401, 1300, 350);
             e.system.start(4, 10, 0);  // the system's own, which refuses every open
             e.system.refused[4] = access_denied;
         },
         {"tree: [201, 301, 401]"},
         {201, 301, 401},
         {4}},
        {"not in the job: a newer process recorded under the host's ID is a stranger",
         true,
         [](Ending& e) {
             e.own(201, 1100, host);
             e.system.start(250, 1500, host);
             e.system.start(251, 1600, 250);
         },
         {"tree: [201]"},
         {201},
         {250, 251}},
        // The clock was set back after boot, and the host got the ID of the process that started
        // explorer.exe: explorer and what it started look newer than the host, and its children.
        {"a reused ID with the clock set back",
         true,
         [](Ending& e) {
             e.system.start(200, 2000, host);
             e.system.start(400, 2100, 200);
             e.system.start(300, 2200, 200);
             e.own(201, 1100, host);
         },
         {"tree: [201]"},
         {201},
         {200, 400, 300}},
        {"a member that cannot be opened is logged, a stranger that cannot is not",
         true,
         [](Ending& e) {
             e.own(201, 1100, host);
             e.own(202, 1200, host);
             e.system.refused[202] = access_denied;
             e.system.start(60, 500, 7);
             e.system.refused[60] = access_denied;
         },
         {"tree: [201, 202]", "tree: open 202 failed 5"},
         {201},
         {202, 60}},
        // The list names IDs only: between the list and the question, 202 ended and its ID was
        // given to a process of another program, and 203 ended with nothing to hold its ID.
        {"an ID listed by the job whose process ended before it was asked",
         true,
         [](Ending& e) {
             e.own(201, 1100, host);
             e.own(202, 1200, host);
             e.own(203, 1300, host);
             e.events[1] = [&e] {
                 e.system.reuse(202, 1400, 7);
                 e.system.exit(203);
             };
         },
         {"tree: [201, 203]", "tree: open 203 failed 87"},
         {201},
         {202}},
        {"the job's list cannot be read: a browser process in the job is still ended, one outside walked",
         true,
         [](Ending& e) {
             e.system.job_list_error = 5;
             e.own(201, 1100, host);
             e.own(500, 1200, host);
             e.root(500);
             e.system.start(600, 900, 7);
             e.system.start(601, 950, 600);
             e.root(600);
         },
         {"tree: job list failed 5", "tree: [500, 600, 601]"},
         {500, 600, 601},
         {201}},
        // The job cannot tell, so the root is not known to be in it: walked by age like one outside.
        {"a browser process whose job question has no answer is ended, with what it started after it",
         true,
         [](Ending& e) {
             e.own(201, 1100, host);
             e.system.start(500, 900, 7);
             e.system.start(501, 950, 500);
             e.system.start(502, 800, 500);
             e.root(500);
             e.system.job_unanswered.insert(500);
         },
         {"tree: [201, 500, 501]"},
         {201, 500, 501},
         {502}},
        {"a process the job cannot be asked about is not taken",
         true,
         [](Ending& e) {
             e.own(201, 1100, host);
             e.own(202, 1200, host);
             e.system.job_unanswered.insert(202);
         },
         {"tree: [201]"},
         {201},
         {202}},
        {"a browser process outside the job, with what it started after it, by age",
         true,
         [](Ending& e) {
             e.own(201, 1100, host);
             e.system.start(500, 900, 7);
             e.system.start(501, 950, 500);
             e.system.start(502, 900, 500);  // the same tick: not told from a stranger
             e.system.start(503, 800, 500);
             e.root(500);
         },
         {"tree: [201, 500, 501]"},
         {201, 500, 501},
         {502, 503}},
        {"a browser process in the job: what is recorded below it outside the job is a stranger",
         true,
         [](Ending& e) {
             e.own(500, 1100, host);
             e.own(501, 1200, 500);
             e.system.start(502, 1300, 500);
             e.root(500);
         },
         {"tree: [500, 501]"},
         {500, 501},
         {502}},
        {"a member started after the first list is ended under its own line",
         true,
         [](Ending& e) {
             e.own(201, 1100, host);
             e.events[1] = [&e] {
                 e.own(202, 1300, host);
                 e.own(302, 1400, 201);
             };
         },
         {"tree: [201]", "tree: later [202, 302]"},
         {201, 202, 302},
         {}},
        // Set back after those started: their times lie ahead of the clock now.
        {"a browser process outside the job: what looks newer than the clock now is a stranger",
         true,
         [](Ending& e) {
             e.clock = 1500;
             e.system.start(500, 900, 7);
             e.system.start(501, 950, 500);
             e.system.start(502, 3000, 500);
             e.system.start(602, 3100, 502);
             e.root(500);
         },
         {"tree: [500, 501]"},
         {500, 501},
         {502, 602}},
        {"no job, the clock set back: a stranger newer than the host but ahead of the clock is not taken",
         false,
         [](Ending& e) {
             e.clock = 1500;
             e.system.start(200, 2000, host);
             e.system.start(400, 2100, 200);
             e.system.start(201, 1100, host);
             e.system.start(202, 1500, host);  // created in the very tick of the clock's reading
         },
         {"tree: [201, 202]"},
         {201, 202},
         {200, 400}},
        // Nothing is in a job that does not exist: the walk by age decides.
        {"no job: the walk by age serves",
         false,
         [](Ending& e) {
             e.system.start(201, 1100, host);
             e.system.start(301, 1200, 201);
             e.system.start(50, 500, host);
         },
         {"tree: [201, 301]"},
         {201, 301},
         {50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ending ending;
        ending.job = c.job;
        c.setup(ending);
        EXPECT_EQ(ending.run(), int(c.ended.size()));
        EXPECT_EQ(ending.lines, c.lines);
        for (uint32_t id : c.ended) EXPECT_FALSE(ending.running(id)) << id;
        for (uint32_t id : c.kept) EXPECT_TRUE(ending.running(id)) << id;
        if (!c.job) EXPECT_EQ(ending.system.asked_job, Ids{});
        std::set<uint32_t> asked;
        for (uint32_t id : ending.system.asked_job) EXPECT_TRUE(asked.insert(id).second) << id << " asked twice";
        EXPECT_EQ(asked.count(host), 0u);
        // No other process of the system is opened: only what the job listed, and the browser processes.
        for (uint32_t id : ending.system.asked_job) {
            const bool root = std::any_of(ending.roots.begin(), ending.roots.end(), [id](const ProcessRoot& r) { return r.id == id; });
            EXPECT_TRUE(root || ending.system.job_listed.count(id)) << id << " asked, neither listed nor a browser process";
        }
        // Only members are opened to be ended; the browser process is taken with its own handle.
        for (uint32_t id : ending.system.asked_end) {
            EXPECT_NE(std::find(c.ended.begin(), c.ended.end(), id), c.ended.end()) << id;
            for (const ProcessRoot& root : ending.roots) EXPECT_NE(id, root.id);
        }
    }
}

TEST(EndDescendants, WithAJobOnlyTheMembersHandlesStayOpen) {
    Ending ending;
    ending.job = true;
    ending.own(201, 1100, host);
    ending.system.start(250, 1500, host);
    ending.system.start(60, 500, 7);
    EXPECT_EQ(ending.run(), 1);
    // 201: the question's handle and the one it was ended through, both held; strangers given back.
    EXPECT_EQ(ending.system.held_ids(), (std::multiset<uint32_t>{201, 201}));
}

TEST(EndDescendants, AnOlderStrangerThatRefusesToBeEndedDoesNotLeadToWhatItStarted) {
    // 50 is elevated and older than the host: its parent's ID was given to the host later. What
    // 50 started after the host did is no child of ours either.
    for (const bool refuses_all : {false, true}) {
        SCOPED_TRACE(refuses_all ? "refuses even its age" : "refuses only the right to end it");
        Ending ending;
        ending.system.start(201, 1100, host);
        ending.system.start(50, 500, host);
        ending.system.start(51, 1200, 50);
        (refuses_all ? ending.system.refused : ending.system.refused_end)[50] = access_denied;
        EXPECT_EQ(ending.run(), 1);
        EXPECT_FALSE(ending.running(201));
        EXPECT_TRUE(ending.running(50));
        EXPECT_TRUE(ending.running(51));
        EXPECT_EQ(std::count(ending.system.asked_age.begin(), ending.system.asked_age.end(), 51u), 0);
        const std::vector<std::string> lines =
            refuses_all ? std::vector<std::string>{"tree: [201, 50]", "tree: open 50 failed 5"}
                        : std::vector<std::string>{"tree: [201]"};
        EXPECT_EQ(ending.lines, lines);
    }
}

TEST(EndDescendants, AChildThatExitedBeforeItWasOpenedDoesNotLeadToWhatItsIdsPreviousHolderStarted) {
    // 301 was started by the process that held 201 before our child got the ID, after the host
    // started; our 201 exits between the snapshot and the walk.
    Ending ending;
    ending.system.start(301, 1050, 201);
    ending.system.start(201, 1100, host);
    ending.system.start(202, 1200, host);
    ending.system.start(302, 1300, 202);
    ending.events[1] = [&] { ending.system.exit(201); };
    EXPECT_EQ(ending.run(), 2);
    EXPECT_TRUE(ending.running(301));
    EXPECT_FALSE(ending.running(202));
    EXPECT_FALSE(ending.running(302));
    EXPECT_EQ(ending.lines, (std::vector<std::string>{"tree: [201, 202, 302]", "tree: open 201 failed 87"}));
}

TEST(EndDescendants, ChildrenStartedDuringTheEndingAreEndedToo) {
    // A browser process launched by the host, and a renderer launched by a member, while the
    // first walk went on; and an ID listed late whose process was replaced before it was opened.
    Ending ending;
    ending.system.start(201, 1100, host);
    ending.system.start(301, 1200, 201);
    ending.events[2] = [&] {
        ending.system.start(202, 1300, host);
        ending.system.start(302, 1400, 201);
        ending.system.start(203, 1450, host);
    };
    ending.events[3] = [&] {
        ending.system.exit(203);
        ending.system.start(203, 1500, 900);
    };
    EXPECT_EQ(ending.run(), 4);
    for (uint32_t id : {201, 301, 202, 302}) EXPECT_FALSE(ending.running(id)) << id;
    EXPECT_TRUE(ending.running(203)) << "the new holder of a late ID is no child of ours";
    EXPECT_EQ(ending.snapshots, 4);
    EXPECT_EQ(ending.lines, (std::vector<std::string>{"tree: [201, 301]", "tree: later [202, 302]"}));
}

TEST(EndDescendants, NothingNewAfterTheEndingWritesNoSecondList) {
    Ending ending;
    ending.system.start(201, 1100, host);
    ending.system.start(202, 1200, host);
    ending.system.refused_end[202] = access_denied;
    ending.system.start(50, 500, host);
    EXPECT_EQ(ending.run(), 1);
    EXPECT_EQ(ending.lines, (std::vector<std::string>{"tree: [201, 202]", "tree: open 202 failed 5"}));
    EXPECT_EQ(ending.system.asked_age, (Ids{201, 202, 50})) << "the late walk asks nothing again";
    // Only the stranger's handle is given back; the members' keep their IDs.
    EXPECT_EQ(ending.system.held_ids(), (std::multiset<uint32_t>{201, 201, 202}));
}

TEST(EndDescendants, TwoEndingsAtOnceStillKnowTheAgeOfWhatTheOtherEnded) {
    // The watcher's ending took its snapshot, and then the window thread's ending ended the
    // whole tree before the watcher's walk opened anything. 302 had appeared meanwhile under
    // 301 (its start raced with 301's end), too late for the window thread's snapshots.
    Ending ending;
    ending.system.start(201, 1100, host);
    ending.system.start(301, 1200, 201);
    ASSERT_EQ(ending.run(), 2);
    FakeProcess* late = ending.system.start(302, 1300, 301);

    std::vector<std::string> lines;
    ProcessSystem second = ending.calls();
    second.snapshot = [] { return std::vector<SnapshotEntry>{{host, 1}, {201, host}, {301, 201}, {302, 301}}; };
    second.write_line = [&](const std::string& line) { lines.push_back(line); };
    EXPECT_EQ(end_descendants(second, ending.host_root, {}), 1);
    EXPECT_FALSE(late->running);
    EXPECT_EQ(lines, (std::vector<std::string>{"tree: [201, 301, 302]", "tree: terminate 201 failed 5",
                                               "tree: terminate 301 failed 5"}));
}

}  // namespace
