// SPDX-License-Identifier: MIT
// The charge curve the history feeds the power tracker at start.
#include "HistoryRun.h"

#include "services/history/HistoryLog.h"
#include "services/history/HistoryService.h"
#include "services/power/PowerTracker.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace osp::rt::history;
using osp::rt::power::PowerState;

// The history teaches the tracker the battery's own charge curve at start:
// past charges that taper early (at 60 %, to a fifth) make the time to full
// of today's charge follow that taper rather than the standard one's.
TEST(ChargeCurveFromHistory, PastChargesTeachTheTimeToFull) {
    using osp::rt::power::ChargeCurve;
    using osp::rt::power::PowerTracker;
    const std::int64_t start = 1766275200;
    osp::test::TempDir state{"osp-history-state"};
    std::vector<Sample> past;
    for (std::int64_t day : {3, 2}) {
        std::int64_t t = start - day * 86400;
        for (int level = 20; level <= 100; ++level, t += 60) {
            Sample s;
            s.time = t;
            s.level = level;
            s.state = level < 100 ? PowerState::Charging : PowerState::Full;
            const double shape = level <= 60 ? 1.0 : 0.2 + 0.8 * (100 - level) / 40.0;
            s.rate = long(30e6 * shape);
            past.push_back(s);
        }
    }
    {
        std::string why;
        auto writer = HistoryWriter::open(state.path(), "zelvora", &why);
        ASSERT_TRUE(writer) << why;
        for (const Sample& s : past) ASSERT_TRUE(writer->append("BAT0", s));
    }
    const ChargeCurve learned = learn_charge_curve(past);
    ASSERT_NE(learned, ChargeCurve::standard());

    HistoryRun run(start, state.path());
    ASSERT_EQ(run.error(), "");
    // Down from 100 % to 30 % (five hours), then charging to about 70 %:
    // the fake charge does not taper, which the estimate would tell from
    // its rate a few points further on and then drop the learned taper.
    run.live(5 * 3600 + 48 * 60);
    const osp::rt::power::PowerReading& now = run.tracker().last_reading();
    ASSERT_EQ(run.tracker().last().batteries.at(0).state, PowerState::Charging);
    ASSERT_GT(run.tracker().last().level, 62);
    ASSERT_LT(run.tracker().last().level, 72);
    auto minutes_with = [&](const ChargeCurve* curve) {
        PowerTracker t;
        if (curve) t.use_charge_curve("BAT0", *curve);
        return t.update(now, 0).batteries.at(0).minutesLeft.value_or(-1);
    };
    const int ownCurve = minutes_with(&learned);
    const int standard = minutes_with(nullptr);
    ASSERT_GT(std::abs(ownCurve - standard), 5)
        << "the two curves must tell apart at this level: " << ownCurve << " " << standard;
    EXPECT_NEAR(run.tracker().last().batteries.at(0).minutesLeft.value_or(-1), ownCurve, 2);
}
