// The ramp queue, the watcher's pass over its records and the delivery, with a fake reader.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "webview/page_setup.h"
#include "webview/pending_ramps.h"

namespace {

// All entries are equal, so two test ramps differ exactly when their values do.
GammaRamp ramp_of(uint16_t value) {
    GammaRamp ramp;
    ramp.fill(value);
    return ramp;
}

// The addresses serve only as distinct keys and are not dereferenced. Static storage keeps them
// valid and different for the whole run.
const int window_storage[3] = {};
const WindowKey first = &window_storage[0];
const WindowKey second = &window_storage[1];
const WindowKey third = &window_storage[2];

// Device names per window, ramps per device name (nothing: the read fails).
struct FakeDisplays {
    std::map<WindowKey, std::u16string> names;
    // A missing name and a stored nullopt both count as a failed read, so a test can make a
    // monitor fail after it has worked.
    std::map<std::u16string, std::optional<GammaRamp>> ramps;
    // Counts failed reads too, which lets tests check how often the driver is asked.
    int reads = 0;

    // The returned function holds a pointer to this object and looks names up at call time. The
    // object must stay in place while the function is used, and later changes to names are seen.
    DeviceNameOf device_name() {
        return [this](WindowKey w) -> std::optional<std::u16string> {
            const auto found = names.find(w);
            if (found == names.end()) return std::nullopt;
            return found->second;
        };
    }
    ReadRamp reader() {
        return [this](const std::u16string& name) -> std::optional<GammaRamp> {
            ++reads;
            const auto found = ramps.find(name);
            return found == ramps.end() ? std::nullopt : found->second;
        };
    }
};

// The UI thread's side: which windows have a page, and what ran in which.
struct FakePages {
    std::map<WindowKey, bool> with_page;
    std::vector<std::pair<WindowKey, std::string>> scripts;

    // Returns true when a script was run. with_page[w] inserts false for an unknown window, so a
    // window not set up by the test has no page.
    bool deliver(WindowKey window, PendingRampList& pending) {
        return deliver_ramp(
            window, pending, [this](WindowKey w) { return with_page[w]; },
            [this](WindowKey w, const std::string& script) { scripts.emplace_back(w, script); });
    }
};

// Runs the watcher's steps by hand on one thread, without a timer. start() takes the baselines and
// must come before pass(), which stands for one interval; without records a pass has nothing to
// compare. posted keeps repeated notifications, so tests can count them.
struct Watch {
    FakeDisplays displays;
    PendingRampList pending;
    std::vector<WindowKey> posted;
    std::vector<RampRecord> records;

    void start(const std::vector<WindowKey>& windows) {
        records = make_ramp_records(windows, displays.device_name(), displays.reader());
    }
    void pass() {
        check_ramps_once(records, displays.reader(), pending, [this](WindowKey w) { posted.push_back(w); });
    }
};

// The second window has no device name and gets no record. The third has a name but its read
// fails, so it keeps a record with an empty last ramp and can still be watched.
TEST(RampWatcher, RecordsOnlyForWindowsWithADeviceNameWithTheirBaseline) {
    Watch watch;
    watch.displays.names = {{first, u"\\\\.\\DISPLAY1"}, {third, u"\\\\.\\DISPLAY3"}};
    watch.displays.ramps = {{u"\\\\.\\DISPLAY1", ramp_of(7)}};
    watch.start({first, second, third});
    ASSERT_EQ(watch.records.size(), 2u);
    EXPECT_EQ(watch.records[0].window, first);
    EXPECT_EQ(watch.records[0].last, ramp_of(7));
    EXPECT_EQ(watch.records[1].window, third);
    EXPECT_FALSE(watch.records[1].last);
    // The baseline is not sent.
    EXPECT_EQ(watch.pending.size(), 0u);
    EXPECT_TRUE(watch.posted.empty());
}

TEST(RampWatcher, AChangeReachesOnlyItsWindow) {
    Watch watch;
    watch.displays.names = {{first, u"A"}, {second, u"B"}};
    watch.displays.ramps = {{u"A", ramp_of(1)}, {u"B", ramp_of(2)}};
    watch.start({first, second});
    watch.pass();
    EXPECT_TRUE(watch.posted.empty());

    watch.displays.ramps[u"B"] = ramp_of(3);
    watch.pass();
    ASSERT_EQ(watch.posted, std::vector<WindowKey>{second});

    FakePages pages;
    pages.with_page = {{first, true}, {second, true}};
    // The first window has a page but nothing pending, so no script runs for it.
    EXPECT_FALSE(pages.deliver(first, watch.pending));
    EXPECT_TRUE(pages.deliver(second, watch.pending));
    ASSERT_EQ(pages.scripts.size(), 1u);
    EXPECT_EQ(pages.scripts[0].first, second);
    // The && guard keeps the script from throwing in a page that has not defined OrvessaNight;
    // there the ramp has no effect.
    EXPECT_EQ(pages.scripts[0].second, "window.OrvessaNight && OrvessaNight.setRamp(" + gamma_ramp_json(ramp_of(3)) + ");");
}

TEST(RampWatcher, TwoChangesBeforeDeliveryDeliverTheLaterRampOnce) {
    Watch watch;
    watch.displays.names = {{first, u"A"}};
    watch.displays.ramps = {{u"A", ramp_of(1)}};
    watch.start({first});
    watch.displays.ramps[u"A"] = ramp_of(2);
    watch.pass();
    watch.displays.ramps[u"A"] = ramp_of(3);
    watch.pass();
    // Both changes are announced, but the queue holds one ramp per window, so the second put
    // replaces the first. A receiver must therefore accept a notification that finds nothing.
    EXPECT_EQ(watch.posted.size(), 2u);
    EXPECT_EQ(watch.pending.size(), 1u);

    FakePages pages;
    pages.with_page[first] = true;
    EXPECT_TRUE(pages.deliver(first, watch.pending));
    EXPECT_FALSE(pages.deliver(first, watch.pending));  // the second message finds nothing
    ASSERT_EQ(pages.scripts.size(), 1u);
    EXPECT_NE(pages.scripts[0].second.find(gamma_ramp_json(ramp_of(3))), std::string::npos);
}

TEST(RampWatcher, ANewerRampReplacesOnlyItsOwnWindowsPair) {
    PendingRampList pending;
    pending.put(first, ramp_of(1));
    pending.put(second, ramp_of(2));
    pending.put(first, ramp_of(3));
    EXPECT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending.take(second), ramp_of(2));
    EXPECT_EQ(pending.take(first), ramp_of(3));
    // take() removes what it returns, so a second take for the same window is empty.
    EXPECT_FALSE(pending.take(first));
}

TEST(RampWatcher, ChangeAndBackWithinOneIntervalIsUnseen) {
    Watch watch;
    watch.displays.names = {{first, u"A"}};
    watch.displays.ramps = {{u"A", ramp_of(1)}};
    watch.start({first});
    watch.displays.ramps[u"A"] = ramp_of(9);  // changed and changed back between two passes
    watch.displays.ramps[u"A"] = ramp_of(1);
    watch.pass();
    EXPECT_TRUE(watch.posted.empty());
    EXPECT_EQ(watch.pending.size(), 0u);
}

// Without an earlier ramp, the watcher cannot tell whether the display changed, so the first good
// read is sent. That ramp then becomes the last one, and the final pass posts nothing.
TEST(RampWatcher, AFirstFailedReadThenAGoodOneIsSentEvenIfUnchanged) {
    Watch watch;
    watch.displays.names = {{first, u"A"}};
    watch.start({first});  // the baseline read fails
    ASSERT_EQ(watch.records.size(), 1u);
    EXPECT_FALSE(watch.records[0].last);
    watch.pass();
    EXPECT_TRUE(watch.posted.empty());
    watch.displays.ramps[u"A"] = ramp_of(257);
    watch.pass();
    EXPECT_EQ(watch.posted, std::vector<WindowKey>{first});
    watch.pass();
    EXPECT_EQ(watch.posted.size(), 1u);
}

// If a failed read cleared the last ramp, the unchanged ramp read afterwards would look new and be
// posted. The sequence 1, failure, 1, 2 therefore gives a single post, for 2.
TEST(RampWatcher, AFailedReadKeepsTheLastRampForTheNextComparison) {
    Watch watch;
    watch.displays.names = {{first, u"A"}};
    watch.displays.ramps = {{u"A", ramp_of(1)}};
    watch.start({first});
    watch.displays.ramps[u"A"] = std::nullopt;
    watch.pass();
    watch.displays.ramps[u"A"] = ramp_of(1);
    watch.pass();
    EXPECT_TRUE(watch.posted.empty());
    watch.displays.ramps[u"A"] = ramp_of(2);
    watch.pass();
    EXPECT_EQ(watch.posted.size(), 1u);
}

TEST(RampWatcher, ADriverWithoutRampsNeverSends) {
    Watch watch;
    watch.displays.names = {{first, u"A"}};
    watch.start({first});
    for (int i = 0; i < 5; ++i) watch.pass();
    // One baseline read plus five passes: a failing monitor is tried again on each pass instead of
    // being given up.
    EXPECT_EQ(watch.displays.reads, 6);
    EXPECT_TRUE(watch.posted.empty());
}

TEST(RampWatcher, AWindowWithoutAPageDropsItsRamp) {
    Watch watch;
    watch.displays.names = {{first, u"A"}};
    watch.displays.ramps = {{u"A", ramp_of(1)}};
    watch.start({first});
    watch.displays.ramps[u"A"] = ramp_of(2);
    watch.pass();
    FakePages pages;  // no page for any window
    EXPECT_FALSE(pages.deliver(first, watch.pending));
    EXPECT_TRUE(pages.scripts.empty());
    // The ramp leaves the queue even though no page could take it, so a page made later does not
    // receive this old value from the queue.
    EXPECT_EQ(watch.pending.size(), 0u);
}

TEST(RampWatcher, QueueIsSafeBetweenTwoThreads) {
    PendingRampList pending;
    std::thread writer([&] {
        for (uint16_t i = 0; i < 2000; ++i) pending.put(i % 2 ? first : second, ramp_of(i));
    });
    // The reader does not wait for the writer, so the number taken varies between runs: puts for
    // the same window may merge before a take. Only upper limits hold, at most one successful take
    // for each of the 2000 puts and one leftover for each of the two windows.
    int taken = 0;
    for (int i = 0; i < 4000; ++i) {
        if (pending.take(i % 2 ? first : second)) ++taken;
    }
    // Joined before size() is checked so that no put can still be running, and because destroying
    // a joinable thread ends the program.
    writer.join();
    EXPECT_LE(pending.size(), 2u);
    EXPECT_LE(taken, 2000);
}

TEST(RampWatcherLayout, RenewedRecordsFollowTheWindows) {
    FakeDisplays displays;
    displays.names = {{first, u"A"}, {second, u"B"}};
    displays.ramps = {{u"A", ramp_of(1)}, {u"B", ramp_of(2)}, {u"C", ramp_of(3)}};
    RampRecordList list;
    list.replace(make_ramp_records({first, second}, displays.device_name(), displays.reader()));
    // The first window's monitor keeps its last ramp (read after the baseline, not yet sent).
    PendingRampList pending;
    std::vector<WindowKey> posted;
    displays.ramps[u"A"] = ramp_of(11);
    // This form works on the shared list and stores the ramps it read back into it, so the first
    // window's last ramp is now 11 instead of 1.
    check_ramps_once(list, displays.reader(), pending, [&](WindowKey w) { posted.push_back(w); });
    ASSERT_EQ(posted, std::vector<WindowKey>{first});

    // Now the second window goes, a third comes for monitor C, and the first one's monitor is
    // the same device as before.
    displays.names = {{first, u"A"}, {third, u"C"}};
    // Reset so that the count below covers the renewal alone. Monitor A keeps its record, so only
    // C is read.
    displays.reads = 0;
    const auto renewed = renew_ramp_records(list.copy(), {first, third}, displays.device_name(), displays.reader());
    ASSERT_EQ(renewed.size(), 2u);
    EXPECT_EQ(renewed[0].window, first);
    EXPECT_EQ(renewed[0].last, ramp_of(11));  // no second baseline: nothing new is sent for it
    EXPECT_EQ(renewed[1].window, third);
    EXPECT_EQ(renewed[1].last, ramp_of(3));  // the new window's baseline
    EXPECT_EQ(displays.reads, 1);
    list.replace(renewed);

    posted.clear();
    displays.ramps[u"B"] = ramp_of(22);
    displays.ramps[u"C"] = ramp_of(33);
    // B changed as well, but its window has no record any more. A still reads 11, equal to the
    // carried-over ramp, so only the third window is notified.
    check_ramps_once(list, displays.reader(), pending, [&](WindowKey w) { posted.push_back(w); });
    EXPECT_EQ(posted, std::vector<WindowKey>{third});
    posted.clear();
    check_ramps_once(list, displays.reader(), pending, [&](WindowKey w) { posted.push_back(w); });
    EXPECT_TRUE(posted.empty()) << "the pass's last ramps were kept";
}

// The window is the same but its device name is not, so the ramp of A must not be carried over.
// Kept, it would make the next pass report B's ramp 2 as a change from 1.
TEST(RampWatcherLayout, AWindowOnAnotherDeviceIsReadAfresh) {
    FakeDisplays displays;
    displays.names = {{first, u"A"}};
    displays.ramps = {{u"A", ramp_of(1)}, {u"B", ramp_of(2)}};
    const auto old = make_ramp_records({first}, displays.device_name(), displays.reader());
    displays.names[first] = u"B";
    const auto renewed = renew_ramp_records(old, {first}, displays.device_name(), displays.reader());
    ASSERT_EQ(renewed.size(), 1u);
    EXPECT_EQ(renewed[0].device_name, u"B");
    EXPECT_EQ(renewed[0].last, ramp_of(2));
}

TEST(RampWatcherLayout, APassOverRecordsRenewedMeanwhileKeepsOnlyWhatIsStillThere) {
    FakeDisplays displays;
    displays.names = {{first, u"A"}, {second, u"B"}};
    RampRecordList list;
    list.replace(make_ramp_records({first, second}, displays.device_name(), displays.reader()));
    auto passed = list.copy();
    // The displays have no ramps, so the baselines are empty; 5 and 6 are set by hand as the
    // results of a pass that began before the layout change.
    passed[0].last = ramp_of(5);
    passed[1].last = ramp_of(6);
    // The layout changed while the pass read: the second window went, the first is on C now.
    list.replace({{u"C", first, std::nullopt}, {u"D", third, std::nullopt}});
    // A result is stored only where window and device name both still match. The first window is
    // now on C and the third was not in the pass, so neither takes a value. Matching by window
    // alone would give C the ramp of A, and matching by position would give the third window that
    // of the second.
    list.update_last(passed);
    const auto now = list.copy();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_FALSE(now[0].last);
    EXPECT_FALSE(now[1].last);
}

TEST(RampWatcherLayout, RampsWaitingForWindowsThatWentAreDropped) {
    PendingRampList pending;
    pending.put(first, ramp_of(1));
    pending.put(second, ramp_of(2));
    pending.put(third, ramp_of(3));
    // The order of the windows passed does not matter, and the ramps that stay are unchanged.
    pending.keep_only({third, first});
    EXPECT_EQ(pending.size(), 2u);
    EXPECT_FALSE(pending.take(second));
    EXPECT_EQ(pending.take(first), ramp_of(1));
    EXPECT_EQ(pending.take(third), ramp_of(3));
}

}  // namespace
