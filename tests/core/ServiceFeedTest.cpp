// SPDX-License-Identifier: MIT
// What the services hear of a battery that the source reads as unchanged
// (its same reading object handed back): nothing but the every-30-s feed
// that keeps the time-left average and the history's pace moving, while a
// changed reading is heard at once. And how long one reading stands for a
// source whose events tell of its changes.
#include "CoreFixture.h"

#include "battery/BatterySource.h"
#include "lifecycle/BatteryReading.h"
#include "loop/EventLoop.h"
#include "services/Service.h"
#include "services/power/PowerTracker.h"
#include "HeadlessDevice.h"

#include <gtest/gtest.h>

namespace {

using osp::rt::power::BatteryReading;
using osp::rt::power::PowerReading;
using osp::rt::power::PowerState;

// A source whose reading object changes only when the test says so.
class HeldSource : public osp::rt::BatterySource {
public:
    explicit HeldSource(long powerUw) { set(powerUw); }
    void set(long powerUw) {
        auto r = std::make_shared<PowerReading>();
        r->ok = true;
        BatteryReading b;
        b.name = "BAT0";
        b.state = PowerState::Discharging;
        b.capacity = 50;
        b.now = 50000000;
        b.full = 100000000;
        b.rate = powerUw;
        r->batteries.push_back(b);
        reading_ = std::move(r);
    }
    bool level(int& percent) override {
        percent = 50;
        return true;
    }
    bool charging(bool& on) override {
        on = false;
        return true;
    }
    osp::rt::BatterySnapshot read() override {
        ++reads;
        osp::rt::BatterySnapshot s;
        s.levelOk = level(s.level);
        s.chargingOk = charging(s.charging);
        s.reading = reading_;
        return s;
    }
    int poll_interval_ms() const override { return 5000; }
    std::string describe() const override { return "held"; }
    int reads = 0;

private:
    std::shared_ptr<const PowerReading> reading_;
};

struct Heard {
    std::vector<std::int64_t> readings;  // when reading() came
    std::vector<int> minutes;            // the time left each time
    int changes = 0;
};

class CountingService : public osp::rt::Service {
public:
    explicit CountingService(Heard& heard) : heard_(heard) {}
    void start(osp::rt::EventLoop& loop, osp::rt::ServiceHost&) override { loop_ = &loop; }
    void battery(const osp::rt::power::PowerSummary&) override { ++heard_.changes; }
    void reading(const osp::rt::power::PowerSummary& s) override {
        heard_.readings.push_back(loop_->now_ms());
        heard_.minutes.push_back(s.minutesLeft.value_or(-1));
    }

private:
    Heard& heard_;
    osp::rt::EventLoop* loop_ = nullptr;
};

class ServiceFeed : public coretest::CoreTest {
protected:
    void start_held(long powerUw) {
        coretest::TestApp::onInit = nullptr;
        osp::rt::DeviceConfig cfg = osp::test::headless_device(dataDir, dataDir, 50, false);
        auto src = std::make_unique<HeldSource>(powerUw);
        source = src.get();
        cfg.battery = std::move(src);
        cfg.simulated = nullptr;
        cfg.power = std::make_unique<osp::rt::power::PowerTracker>();
        cfg.services.push_back(std::make_unique<CountingService>(heard));
        std::string why;
        session = osp::rt::Session::start(std::move(cfg), coretest::TestApp::Create, nullptr, &why);
        ASSERT_TRUE(session) << why;
    }
    HeldSource* source = nullptr;
    Heard heard;
};

TEST_F(ServiceFeed, AnUnchangedReadingIsFedOnOnlyEveryHalfMinuteAndAChangeAtOnce) {
    start_held(25000000);  // two hours at 25 W
    const std::int64_t t0 = session->now_ms();
    ASSERT_EQ(heard.readings.size(), 1u);
    EXPECT_EQ(heard.minutes.back(), 120);

    // A minute of polls every 5 s, each reading the source: two feeds.
    const int readsBefore = source->reads;
    session->advance(60000);
    EXPECT_GE(source->reads - readsBefore, 12);
    ASSERT_EQ(heard.readings.size(), 3u);
    EXPECT_EQ(heard.readings[1] - t0, 30000);
    EXPECT_EQ(heard.readings[2] - t0, 60000);
    EXPECT_EQ(heard.changes, 1);

    // The power doubles: heard at the next poll, and the average then moves
    // on at every feed towards the hour it now says.
    source->set(50000000);
    session->advance(5000);
    ASSERT_EQ(heard.readings.size(), 4u);
    EXPECT_EQ(heard.readings[3] - t0, 65000);
    EXPECT_LT(heard.minutes[3], 120);
    session->advance(300000);
    EXPECT_GE(heard.minutes.back(), 60);
    EXPECT_LT(heard.minutes.back(), heard.minutes[3]);
    EXPECT_GE(heard.changes, 3);
}

// A source that tells of its changes, whose reading may stand 30 s.
class EventSource : public HeldSource {
public:
    EventSource() : HeldSource(25000000) {}
    int poll_interval_ms() const override { return 60000; }
    int reuse_ms() const override { return 30000; }
};

TEST(BatteryReadingReuse, OneReadingStandsUntilItsTimeIsUpOrTheSourceTellsOfAChange) {
    osp::rt::EventLoop loop(std::make_unique<osp::rt::VirtualClock>());
    EventSource source;
    osp::rt::BatteryReading reading(loop, source, [] {});
    // A refresh every 5 s, each in a turn of its own, asks for the battery.
    std::vector<int> readsAt;
    std::function<void()> refresh = [&] {
        reading.get();
        readsAt.push_back(source.reads);
        loop.add_timer(loop.now_ms() + 5000, refresh);
    };
    loop.add_timer(0, refresh);
    loop.advance_to(25000, [] { return false; });
    EXPECT_EQ(source.reads, 1) << "read again within 30 s without an event";
    loop.advance_to(30000, [] { return false; });
    EXPECT_EQ(source.reads, 2) << "not read again once 30 s were up";

    // The source tells of a change: the next refresh reads afresh.
    source.changed();
    loop.advance_to(35000, [] { return false; });
    EXPECT_EQ(source.reads, 3);
    loop.advance_to(60000, [] { return false; });
    EXPECT_EQ(source.reads, 4) << "the backing poll at 60 s reads, and nothing else did between";
}

}  // namespace
