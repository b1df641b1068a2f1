// SPDX-License-Identifier: MIT
// The power_supply source keeps what one walk of the folder found, its value
// files open, and walks again only when the supplies may have changed: after
// a uevent or a watched change in a fake tree (delivered as the loop does,
// or taken at the next poll), once a minute of polls, or when a reading
// fails. The values are read afresh where the watch told of a write.
#include "battery/PowerSupplyAttribute.h"
#include "battery/PowerSupplySource.h"
#include "lifecycle/BatteryReading.h"
#include "loop/EventLoop.h"

#include "FakePowerSupply.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

using osp::rt::PowerSupplyAttribute;
using osp::rt::PowerSupplySource;

namespace {

FakePowerSupply::Files battery(int capacity, const char* status = "Discharging\n") {
    return {{"type", "Battery\n"}, {"capacity", std::to_string(capacity) + "\n"}, {"status", status}};
}

int level_of(PowerSupplySource& source) {
    int percent = -1;
    return source.level(percent) ? percent : -1;
}

// -1: the reading failed.
int charging_of(PowerSupplySource& source) {
    bool on = false;
    return source.charging(on) ? int(on) : -1;
}

// The polls that, without a monitor, make the next reading walk.
void poll_until_walk_due(PowerSupplySource& source) {
    for (int i = 0; i < PowerSupplySource::kWalkEveryPolls; ++i) source.on_poll();
}

}  // namespace

TEST(PowerSupplyWalk, WalksOnlyWhenTheSuppliesMayHaveChanged) {
    FakePowerSupply tree;
    tree.add("AC", {{"type", "Mains\n"}, {"online", "0\n"}});
    tree.add("BAT0", battery(80));
    PowerSupplySource source(tree.root());
    EXPECT_EQ(source.walks(), 0) << "nothing is read before it is asked for";

    // Every reading sees the files as they are now, from the one walk.
    for (int i = 0; i < 50; ++i) {
        tree.add("BAT0", {{"capacity", std::to_string(30 + i) + "\n"}});
        tree.add("AC", {{"online", i % 2 ? "1\n" : "0\n"}});
        ASSERT_EQ(level_of(source), 30 + i);
        ASSERT_EQ(charging_of(source), i % 2);
    }
    EXPECT_EQ(source.walks(), 1);

    // Polls read the values from the kept supplies; a minute of them, a
    // changed listing or a uevent marks the walk out of date, and the next
    // reading walks, once.
    for (int i = 0; i + 1 < PowerSupplySource::kWalkEveryPolls; ++i) {
        source.on_poll();
        ASSERT_EQ(level_of(source), 79);
    }
    EXPECT_EQ(source.walks(), 1) << "polls within the minute do not walk";
    source.on_poll();
    EXPECT_EQ(source.walks(), 1) << "the walk waits for a reading";
    EXPECT_EQ(level_of(source), 79);
    EXPECT_EQ(charging_of(source), 1);
    EXPECT_EQ(source.walks(), 2);
    source.on_readable();
    EXPECT_EQ(charging_of(source), 1);
    EXPECT_EQ(level_of(source), 79);
    EXPECT_EQ(source.walks(), 3);

    // A reading with no level walks once more and tries again; it does not
    // loop. The level and the charger are one reading: the charger still reads.
    tree.break_file("BAT0", "capacity");
    deliver_events(source);
    EXPECT_EQ(level_of(source), -1);
    EXPECT_EQ(source.walks(), 4);
    EXPECT_EQ(level_of(source), -1);
    EXPECT_EQ(source.walks(), 5);
    EXPECT_EQ(charging_of(source), 1);
    EXPECT_EQ(source.walks(), 6);
    tree.add("BAT0", {{"capacity", "12\n"}});
    EXPECT_EQ(level_of(source), 12);
    EXPECT_EQ(source.walks(), 6);

    // A file that cannot be read costs its value, and no walk.
    poll_until_walk_due(source);
    tree.break_file("AC", "online");
    EXPECT_EQ(charging_of(source), -1);
    EXPECT_EQ(source.walks(), 7);
    EXPECT_EQ(charging_of(source), -1);
    EXPECT_EQ(source.walks(), 7);
}

TEST(PowerSupplyWalk, SuppliesThatComeAndGoBetweenTwoReadingsAreSeen) {
    FakePowerSupply tree;
    tree.add("BAT0", battery(80));
    PowerSupplySource source(tree.root());
    ASSERT_EQ(level_of(source), 80);
    ASSERT_EQ(charging_of(source), 0);

    // The kept battery is gone (in the kernel's folder its files then fail
    // to read; in ours the watch says so) and the walk finds the new one.
    tree.remove("BAT0");
    tree.add("BAT1", battery(60));
    deliver_events(source);
    EXPECT_EQ(level_of(source), 60);
    EXPECT_EQ(source.walks(), 2);

    // A new supply breaks no reading; the uevent or poll that comes with it
    // makes the next reading walk.
    tree.add("usb", {{"type", "USB\n"}, {"online", "1\n"}});
    EXPECT_EQ(charging_of(source), 0) << "kept supplies until told";
    source.on_readable();
    EXPECT_EQ(charging_of(source), 1);
    FakePowerSupply::Files bat2 = battery(20, "Charging\n");
    bat2["present"] = "1\n";
    tree.add("BAT2", bat2);
    tree.remove("usb");
    source.on_poll();
    EXPECT_EQ(level_of(source), 40);
    EXPECT_EQ(charging_of(source), 1) << "BAT2 charges";
    EXPECT_EQ(source.walks(), 4);
    // A battery that is no longer present breaks no reading and changes no
    // file but its own, in place: the walk a minute of polls brings drops it.
    tree.add("BAT2", {{"present", "0\n"}});
    source.on_poll();
    EXPECT_EQ(level_of(source), 40);
    poll_until_walk_due(source);
    EXPECT_EQ(level_of(source), 60);
    EXPECT_EQ(source.walks(), 5);

    // Both batteries gone: no level, and each reading looks again, so the
    // first battery back is seen at once.
    tree.remove("BAT1");
    tree.remove("BAT2");
    deliver_events(source);
    EXPECT_EQ(level_of(source), -1);
    EXPECT_EQ(charging_of(source), 0);
    tree.add("BAT0", battery(33));
    EXPECT_EQ(level_of(source), 33);
}

TEST(PowerSupplyWalk, AFileThatVanishesFallsBackAsAFreshWalkWould) {
    FakePowerSupply tree;
    tree.add("BAT0", {{"type", "Battery\n"}, {"capacity", "70\n"}, {"energy_now", "1\n"}, {"energy_full", "4\n"}});
    PowerSupplySource source(tree.root());
    ASSERT_EQ(level_of(source), 70);
    std::filesystem::remove(tree.root() + "/BAT0/capacity");
    deliver_events(source);
    EXPECT_EQ(level_of(source), 25) << "energy, as without a capacity file";
    EXPECT_EQ(source.walks(), 2);
}

TEST(PowerSupplyAttribute, ReadsOnceFoundAndFailsOnceGone) {
    FakePowerSupply tree;
    tree.add("BAT0", {{"capacity", "55\n"},
                      {"status", "Full\n"},
                      {"long", "7" + std::string(4094, ' ')},
                      {"too_long", "7" + std::string(4095, ' ')}});
    using Read = PowerSupplyAttribute::Read;
    const std::string dir = tree.root() + "/BAT0/";
    const struct {
        const char* file;
        Read read;
        long value;
    } cases[] = {
        {"capacity", Read::Ok, 55},    {"long", Read::Ok, 7},  // a page less one byte
        {"too_long", Read::Bad, -1},                           // a whole page is not an attribute
        {"status", Read::Bad, -1},                             // not a number
        {"absent", Read::Missing, -1},
    };
    for (const auto& c : cases) {
        long value = -1;
        EXPECT_EQ(PowerSupplyAttribute::find(dir + c.file).number(value), c.read) << c.file;
        EXPECT_EQ(value, c.value) << c.file;
    }
    std::string word;
    const PowerSupplyAttribute status = PowerSupplyAttribute::find(dir + "status");
    EXPECT_TRUE(status.found());
    ASSERT_EQ(status.word(word), Read::Ok);
    EXPECT_EQ(word, "Full");

    // Kept open, it reads what is written in place now, as sysfs answers
    // afresh at each read from the start.
    const PowerSupplyAttribute capacity = PowerSupplyAttribute::find(dir + "capacity");
    tree.add("BAT0", {{"capacity", "54\n"}});
    long value = -1;
    EXPECT_EQ(capacity.number(value), Read::Ok);
    EXPECT_EQ(value, 54);

    // Found but not a file (read afresh each time, which reports the
    // trouble), then gone: Gone, so that the folder is walked again. Looked
    // up now, it is simply missing.
    tree.break_file("BAT0", "status");
    const PowerSupplyAttribute broken = PowerSupplyAttribute::find(dir + "status");
    EXPECT_TRUE(broken.found());
    EXPECT_EQ(broken.word(word), Read::Bad) << "a folder cannot be read";
    tree.remove("BAT0");
    EXPECT_EQ(broken.word(word), Read::Gone);
    value = -1;
    EXPECT_EQ(PowerSupplyAttribute::number_at(capacity.path(), value), Read::Missing);
    EXPECT_EQ(value, -1);
    EXPECT_FALSE(PowerSupplyAttribute::find(dir + "capacity").found());
}

// In a tree of our own each supply's folder is watched: a reading reads the
// files of the supplies told of since the last one, and none when nothing
// was told, handing back the last reading's own object. 70 batteries: some
// files kept open, the rest opened when read.
TEST(PowerSupplyWalk, AReadingReadsOnlyTheSuppliesThatWereWritten) {
    FakePowerSupply tree;
    tree.add("AC", {{"type", "Mains\n"}, {"online", "0\n"}});
    const int count = 70;
    auto name = [](int i) { return "BAT" + std::to_string(100 + i); };
    for (int i = 0; i < count; ++i) tree.add(name(i), battery(50));
    PowerSupplySource source(tree.root());
    const osp::rt::BatterySnapshot first = source.read();
    ASSERT_TRUE(first.levelOk);
    ASSERT_EQ(first.reading->batteries.size(), std::size_t(count));
    long reads = source.supply_reads();

    for (int i = 0; i < 3; ++i) {
        source.on_poll();
        EXPECT_EQ(source.read().reading, first.reading) << "nothing changed: the same reading";
    }
    EXPECT_EQ(source.supply_reads(), reads) << "nothing told, nothing read";

    // Each way a value file changes, on a battery whose files are kept open
    // and on one whose files are not.
    const std::string dir = tree.root() + "/";
    const struct {
        const char* how;
        void (*change)(const FakePowerSupply&, const std::string&, const std::string&);
    } ways[] = {
        {"written in place",
         [](const FakePowerSupply& t, const std::string& b, const std::string& v) {
             t.add(b, {{"capacity", v}});
         }},
        {"renamed over",
         [](const FakePowerSupply& t, const std::string& b, const std::string& v) {
             t.add(b, {{".capacity.new", v}});
             std::filesystem::rename(t.root() + "/" + b + "/.capacity.new", t.root() + "/" + b + "/capacity");
         }},
        {"removed and written anew",
         [](const FakePowerSupply& t, const std::string& b, const std::string& v) {
             std::filesystem::remove(t.root() + "/" + b + "/capacity");
             t.add(b, {{"capacity", v}});
         }},
    };
    int value = 40;
    for (const auto& way : ways)
        for (const int i : {0, count - 1}) {
            SCOPED_TRACE(std::string(way.how) + ", " + name(i));
            const osp::rt::BatterySnapshot before = source.read();
            reads = source.supply_reads();
            way.change(tree, name(i), std::to_string(value) + "\n");
            const osp::rt::BatterySnapshot after = source.read();
            EXPECT_NE(after.reading, before.reading);
            EXPECT_EQ(after.reading->batteries[std::size_t(i)].capacity, value);
            EXPECT_EQ(source.supply_reads(), reads + 1) << "that battery's files alone";
            for (int j = 0; j < count; ++j) {
                if (j != i) {
                    ASSERT_EQ(after.reading->batteries[std::size_t(j)], before.reading->batteries[std::size_t(j)]);
                }
            }
            EXPECT_EQ(source.read().reading, after.reading);
            ++value;
        }
    EXPECT_LE(source.kept_open(), PowerSupplySource::kMostOpen);

    // The charger alone, and a value written back as it was: read, and the
    // same values keep the same reading.
    reads = source.supply_reads();
    tree.add("AC", {{"online", "1\n"}});
    EXPECT_EQ(charging_of(source), 1);
    EXPECT_EQ(source.supply_reads(), reads + 1);
    const auto plugged = source.read().reading;
    std::filesystem::rename(dir + "AC/online", dir + "AC/online.old");
    tree.add("AC", {{"online", "1\n"}});
    EXPECT_EQ(source.read().reading, plugged);

    // The minute's walk reads everything again, and finds the same values.
    poll_until_walk_due(source);
    reads = source.supply_reads();
    EXPECT_EQ(source.read().reading, plugged);
    EXPECT_EQ(source.supply_reads(), reads + count + 1);
}

// On the real clock the loop waits on the watch and drains it: a write is
// heard from the loop, and a reading in between does not look at the watch
// itself (that would be one more system call at every refresh). In a local
// folder the watch tells of every write, so nothing is polled or walked for.
TEST(PowerSupplyWalk, OnTheRealClockTheLoopTellsOfAWrite) {
    FakePowerSupply tree;
    tree.add("BAT0", battery(40));
    PowerSupplySource source(tree.root());
    osp::rt::EventLoop loop(std::make_unique<osp::rt::RealClock>());
    int heard = 0;
    osp::rt::BatteryReading reading(loop, source, [&] { ++heard; });
    ASSERT_EQ(reading.get().level, 40);
    EXPECT_EQ(source.poll_interval_ms(), PowerSupplySource::kSafetyPollMs)
        << "a local folder's watch tells of every write: the poll only backs it up";

    tree.add("BAT0", {{"capacity", "41\n"}});
    EXPECT_EQ(source.read().level, 40) << "not yet told of by the loop";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (heard == 0 && std::chrono::steady_clock::now() < until) loop.wait_and_dispatch(loop.now_ms() + 1000);
    ASSERT_GT(heard, 0) << "the write woke the loop";
    EXPECT_EQ(reading.get().level, 41);

    // Nothing for a periodic walk to find: polls do not walk.
    const int walks = source.walks();
    for (int i = 0; i < PowerSupplySource::kWalkEveryPolls; ++i) source.on_poll();
    (void)source.read();
    EXPECT_EQ(source.walks(), walks) << "polls walked a folder whose watch tells of every write";
    // A write to a file no reading reads is walked for at once.
    tree.add("BAT0", {{"present", "0\n"}});
    heard = 0;
    while (heard == 0 && std::chrono::steady_clock::now() < until) loop.wait_and_dispatch(loop.now_ms() + 1000);
    ASSERT_GT(heard, 0);
    EXPECT_FALSE(source.read().levelOk) << "the battery no longer present";
    EXPECT_EQ(source.walks(), walks + 1);
}
