// SPDX-License-Identifier: MIT
// The history as the runtime writes it: a sample at each change and every
// ten minutes, taken from the readings the runtime makes anyway; and what
// zelvora --history makes of days of them, against the tree's own books.
#include "HistoryRun.h"
#include "Process.h"

#include "services/history/HistoryFigures.h"
#include "services/history/HistoryLog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>

using namespace osp::rt::history;
using osp::rt::power::PowerState;

namespace {

// Local days are UTC days here, as the tree keeps its books.
struct Utc {
    Utc() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

class HistoryService : public ::testing::Test {
protected:
    Utc utc;
};

TEST_F(HistoryService, WritesASampleAtEachChangeAndEveryTenMinutes) {
    HistoryRun run(1766275200);  // a midnight
    ASSERT_EQ(run.error(), "");
    run.live(12 * 3600);
    const HistoryRead r = read_history(run.log());
    ASSERT_EQ(r.skipped, 0);
    ASSERT_GT(r.samples.size(), 50u);
    int levelSteps = 0;
    for (std::size_t i = 1; i < r.samples.size(); ++i) {
        const Sample& a = r.samples[i - 1];
        const Sample& b = r.samples[i];
        const bool changed = a.level != b.level || a.state != b.state;
        levelSteps += a.level != b.level;
        EXPECT_LE(b.time - a.time, 600) << "ten minutes at most, at " << b.time;
        EXPECT_TRUE(changed || b.time - a.time >= 600) << "a sample with nothing new before ten minutes, at " << b.time;
    }
    // 100 % down to 30 %, up again, and part of the next fall: every point seen.
    EXPECT_GE(levelSteps, 140);
    const Sample& first = r.samples.front();
    EXPECT_EQ(first.time, 1766275200);
    EXPECT_EQ(first.level, 100);
    EXPECT_EQ(first.state, PowerState::Discharging);
    EXPECT_EQ(first.full, 50000000);
    EXPECT_EQ(first.design, FakeDays::kDesign);
    EXPECT_EQ(first.rate, FakeDays::kDrain);
    EXPECT_EQ(first.cycles, 100);
    EXPECT_EQ(first.peripherals, (std::vector<std::pair<std::string, int>>{{"MX_Anywhere_3", 40}}));
    EXPECT_EQ(r.samples.back().cycles, run.days().cycles());
    // Appends only: a day of use in a few tens of kilobytes.
    EXPECT_LT(r.samples.size() * 80, 40000u);
}

TEST_F(HistoryService, ASecondInstanceWritesNothingAndSaysSoOnce) {
    osp::test::TempDir state{"osp-history-state"};
    std::string why;
    auto first = HistoryWriter::open(state.path(), "zelvora", &why);
    ASSERT_TRUE(first) << why;
    testing::internal::CaptureStderr();
    {
        HistoryRun run(1766275200, state.path());
        run.live(3600);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "zelvora: another instance writes the battery history in " + state.path() + " (it holds " +
                       state.path() + "/history.lock); this one does not\n");
    EXPECT_TRUE(history_batteries(state.path()).empty());
}

// Three days of use, read back by the command, as the tree counted them.
TEST_F(HistoryService, TheDaysFiguresAreTheTreesOwn) {
    const std::int64_t today = std::time(nullptr) / 86400 * 86400;
    osp::test::TempDir state{"osp-history-state"};
    HistoryRun run(today - 3 * 86400, state.file("zelvora"));
    ASSERT_EQ(run.error(), "");
    run.live(3 * 86400);

    setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    ProcessResult out = run_process({ZELVORA_EXE, "--history=json"});
    unsetenv("XDG_STATE_HOME");
    ASSERT_EQ(out.exitCode, 0) << out.err;
    const nlohmann::json j = nlohmann::json::parse(out.out);
    EXPECT_EQ(j["battery"], "BAT0");
    const auto& days = j["days"];
    ASSERT_GE(days.size(), 3u);
    int charges = 0;
    for (int d = 0; d < 3; ++d) {
        const std::int64_t start = today - (3 - d) * 86400;
        const FakeDays::Day want = run.days().days().at(start);
        SCOPED_TRACE("day " + days[d]["date"].get<std::string>());
        EXPECT_NEAR(days[d]["used"].get<double>(), want.used, 2000) << "µWh";
        // The runtime sees a change at its next refresh, 5 s on.
        EXPECT_NEAR(days[d]["on_battery_seconds"].get<double>(), double(want.onBattery), 5);
        EXPECT_EQ(days[d]["charges"], want.charges);
        EXPECT_NEAR(days[d]["average_rate"].get<double>(), double(FakeDays::kDrain), 2000) << "µW";
        charges += want.charges;
    }
    EXPECT_GE(charges, 6);
    const auto& health = j["health"];
    EXPECT_NEAR(health["percent"].get<double>(), 100.0 * run.days().full() / FakeDays::kDesign, 0.05);
    EXPECT_EQ(health["cycle_count"], run.days().cycles());
    EXPECT_EQ(health["full"], run.days().full());

    // The same figures as text: a day's line as a person reads it.
    setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    ProcessResult text = run_process({ZELVORA_EXE, "--history", "--since=1d"});
    ProcessResult csv = run_process({ZELVORA_EXE, "--history=csv", "--since=2h"});
    unsetenv("XDG_STATE_HOME");
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("day         used   energy     on battery   average    charges\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("health: "), std::string::npos);
    EXPECT_NE(text.out.find(" cycles"), std::string::npos);
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.out.rfind("battery,time,level,state,unit,now,full,design,rate,cycle_count,peripherals\n", 0), 0u);
}

TEST(HistoryHealth, TodayTheTrendAndTheCyclesFromTheFullCharges) {
    // A charge a day for 120 days, the full capacity falling 0.05 % of the
    // design a day (1.52 points a month).
    std::vector<Sample> samples;
    for (int day = 0; day < 120; ++day) {
        Sample s;
        s.time = 1750000000 + day * 86400;
        s.design = 60000000;
        s.full = 54000000 - day * 30000;
        s.cycles = 300 + day;
        s.level = 100;
        s.state = PowerState::Full;
        samples.push_back(s);
        s.time += 3600;
        s.level = 60;
        s.state = PowerState::Discharging;
        s.full = 1;  // not at a full charge: not a health point
        samples.push_back(s);
    }
    const Health h = health_of(samples);
    ASSERT_TRUE(h.today && h.perMonth);
    EXPECT_NEAR(*h.today, 100.0 * (54000000 - 119 * 30000) / 60000000.0, 1e-9);
    EXPECT_NEAR(*h.perMonth, -0.05 * 30.436875, 1e-6);
    EXPECT_EQ(h.cycles, 419);
    EXPECT_EQ(h.cyclesInRange, 119);
    EXPECT_GE(h.months.size(), 4u);
    EXPECT_GT(h.months.front().percent, h.months.back().percent);
    EXPECT_FALSE(health_of({}).today);
}

}  // namespace
