// SPDX-License-Identifier: MIT
// The power_supply source inside a running application: what the application
// hears when the files under a fake tree change between polls.
#include "battery/PowerSupplySource.h"
#include "HeadlessDevice.h"
#include "lifecycle/Runtime.h"
#include "lifecycle/Session.h"

#include "FakePowerSupply.h"
#include "Uevent.h"

#include <osp/Osp.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Osp::System;
using osp::rt::PowerSupplySource;

namespace {

// Runs an application whose battery source reads a fake supply tree, and checks which events reach
// it as the files change. The form's and the application's callbacks append to this one list,
// which is cleared before the session starts and again once it has started, so a test sees what
// comes after start-up. Most tests edit the tree, advance the session by one poll and compare the
// list; the uevent test runs on real time with a monitor instead.
std::vector<std::string> g_heard;

class ChargerForm : public Osp::Ui::Controls::Form, public IChargingEventListener {
public:
    void OnChargingStateChanged(bool charging) override { g_heard.push_back(charging ? "charging" : "unplugged"); }
};

class CountingApp : public Osp::App::Application {
public:
    static Osp::App::Application* Create() { return new CountingApp(); }
    bool OnAppInitializing(Osp::App::AppRegistry&) override {
        auto* form = new ChargerForm();
        form->Construct(0);
        GetAppFrame()->GetFrame()->AddControl(*form);
        PowerManager::SetChargingEventListener(*form);
        return true;
    }
    bool OnAppTerminating(Osp::App::AppRegistry&, bool) override { return true; }
    void OnBatteryLevelChanged(BatteryLevel level) override {
        g_heard.push_back("level class " + std::to_string(level));
    }
};

const FakePowerSupply::Files kMainsOff{{"type", "Mains\n"}, {"online", "0\n"}};
const FakePowerSupply::Files kMainsOn{{"type", "Mains\n"}, {"online", "1\n"}};

FakePowerSupply::Files battery(int capacity, const char* status = "Discharging\n") {
    return {{"type", "Battery\n"}, {"capacity", std::to_string(capacity) + "\n"}, {"status", status}};
}

class PowerSupplySession : public ::testing::Test {
protected:
    void SetUp() override {
        g_heard.clear();
        tree.add("AC", kMainsOff);
        tree.add("BAT0", battery(80));
        std::string pattern = (std::filesystem::temp_directory_path() / "ps-session-data-XXXXXX").string();
        // mkdtemp() replaces the X's in place, so the string names the folder only after this
        // call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dataDir = pattern;
    }
    void TearDown() override {
        // Null when a test skipped or failed before start() made a session. It is finished before
        // the data folder it was given is deleted.
        if (session) session->finish();
        std::filesystem::remove_all(dataDir);
    }
    // By default there is no monitor and time is virtual, so a change is found by polling and
    // advance() decides exactly when a poll comes.
    void start(std::unique_ptr<osp::rt::PowerSupplyMonitor> monitor = nullptr, bool virtualClock = true) {
        osp::rt::DeviceConfig config = osp::test::headless_device(dataDir, dataDir);
        config.virtualClock = virtualClock;
        config.battery = std::make_unique<PowerSupplySource>(tree.root(), std::move(monitor));
        config.simulated = nullptr;
        std::string why;
        session = osp::rt::Session::start(std::move(config), CountingApp::Create, nullptr, &why);
        ASSERT_TRUE(session) << why;
        g_heard.clear();
    }
    // Runs up to and including the next poll.
    void poll() { session->advance(PowerSupplySource::kPollMs); }
    // Folds a failed call (a result other than 0) into -1, which cannot be mistaken for a
    // percentage.
    int level() {
        int percent = -1;
        return Battery::GetCurrentLevelInPercentage(percent) == 0 ? percent : -1;
    }

    FakePowerSupply tree;
    std::string dataDir;
    // Declared after the tree so that it is destroyed first: the battery source it was given reads
    // that tree.
    std::unique_ptr<osp::rt::Session> session;
};

using Heard = std::vector<std::string>;

}  // namespace

TEST_F(PowerSupplySession, EachChargerChangeIsHeardOnceAtTheNextPoll) {
    start();
    poll();
    EXPECT_TRUE(g_heard.empty()) << "nothing changed";

    // Stops 1 ms short of the next poll: with a poll of 5000 ms, 1000 + 3999 = 4999. The single
    // millisecond after that must bring the event.
    session->advance(1000);
    tree.add("AC", kMainsOn);
    session->advance(PowerSupplySource::kPollMs - 1001);
    EXPECT_TRUE(g_heard.empty()) << "heard before the poll";
    session->advance(1);
    EXPECT_EQ(g_heard, Heard{"charging"});

    // Still plugged; the battery now also says it charges: one state, no event.
    tree.add("BAT0", battery(80, "Charging\n"));
    poll();
    poll();
    EXPECT_EQ(g_heard, Heard{"charging"});

    // Mains online and a battery that says Charging each count as plugged in, so the unplug is
    // heard only once both signs are gone.
    tree.add("AC", kMainsOff);
    poll();
    EXPECT_EQ(g_heard, Heard{"charging"}) << "the battery still charges";
    tree.add("BAT0", battery(80, "Full\n"));
    poll();
    EXPECT_EQ(g_heard, (Heard{"charging", "unplugged"}));
}

// A failed read keeps the last known state. In the first round the charger is on before and after
// the failure, so nothing is heard; in the second it comes back off, and that is compared with the
// state before the failure.
TEST_F(PowerSupplySession, AFailedReadIsNotAnUnplug) {
    tree.add("AC", kMainsOn);
    start();
    tree.break_file("AC", "online");
    poll();
    tree.add("AC", kMainsOn);
    poll();
    EXPECT_TRUE(g_heard.empty()) << "the charger never changed";
    tree.break_file("AC", "online");
    poll();
    tree.add("AC", kMainsOff);
    poll();
    EXPECT_EQ(g_heard, Heard{"unplugged"});
}

TEST_F(PowerSupplySession, TheLevelFollowsTheFiles) {
    start();
    // An event marks a change of class, not of level: 79 and the step from 24 to 5 are silent,
    // while 5 to 4 enters the critical class. The jump from 0 to 100 gives one event, not one for
    // each class passed on the way.
    const struct {
        int capacity;
        Heard heard;  // since the step before
    } steps[] = {
        {79, {}},
        {24, {"level class " + std::to_string(BATTERY_LOW)}},
        {5, {}},
        {4, {"level class " + std::to_string(BATTERY_CRITICAL)}},
        {0, {"level class " + std::to_string(BATTERY_EMPTY)}},
        {100, {"level class " + std::to_string(BATTERY_FULL)}},
    };
    for (const auto& step : steps) {
        g_heard.clear();
        // Rewrites capacity alone; type and status stay as SetUp() wrote them.
        tree.add("BAT0", {{"capacity", std::to_string(step.capacity) + "\n"}});
        poll();
        EXPECT_EQ(level(), step.capacity);
        EXPECT_EQ(g_heard, step.heard) << "at " << step.capacity << " %";
    }
}

TEST_F(PowerSupplySession, ABatteryThatGoesAndComesBack) {
    start();
    poll();  // the runtime learns the level class
    tree.remove("BAT0");
    poll();
    EXPECT_EQ(level(), -1) << "no battery, no level";
    EXPECT_TRUE(g_heard.empty());
    tree.add("AC", kMainsOn);  // the charger still counts
    poll();
    EXPECT_EQ(g_heard, Heard{"charging"});

    g_heard.clear();
    // AC is still online, so this battery's Charging status brings no second charger event. The
    // level class is compared with the one learned at 80 % before the gap, hence a single event
    // for critical.
    tree.add("BAT1", battery(3, "Charging\n"));
    poll();
    EXPECT_EQ(level(), 3);
    EXPECT_EQ(g_heard, Heard{"level class " + std::to_string(BATTERY_CRITICAL)});
    EXPECT_EQ(session->runtime().battery_source().describe(), "power_supply:" + tree.root() + " (BAT1)");
}

TEST_F(PowerSupplySession, ANewChargerIsFoundAtTheNextPoll) {
    start();
    poll();
    // The mains stay offline and the battery discharges, so this supply alone decides the charger
    // state, both when it appears and when it goes.
    tree.add("usb", {{"type", "USB\n"}, {"online", "1\n"}});
    poll();
    EXPECT_EQ(g_heard, Heard{"charging"});
    tree.remove("usb");
    poll();
    EXPECT_EQ(g_heard, (Heard{"charging", "unplugged"}));
}

TEST_F(PowerSupplySession, AUeventWakesTheRuntimeWellBeforeThePoll) {
    std::string why;
    auto monitor = osp::rt::PowerSupplyMonitor::open(&why);
    if (!monitor) GTEST_SKIP() << "no udev monitor on this machine: " << why;
    // Kernel events reach the socket whatever their subsystem (libudev sorts
    // them as it reads), so any device's stands in for a charger's. Through
    // udevd only a real supply's would, and none can be faked.
    std::string device = uevent::first_power_supply();
    if (device.empty() && std::string(monitor->source()) == "kernel") device = uevent::kOtherDevice;
    if (device.empty()) GTEST_SKIP() << "no power_supply device to ask a uevent of";
    start(std::move(monitor), false);
    // The file changes before the event is requested, so that a reading set off by the event
    // already finds the charger online.
    tree.add("AC", kMainsOn);
    if (!uevent::request_change(device))
        GTEST_SKIP() << "cannot ask the kernel for a uevent (needs root and a writable /sys)";
    session->advance(500);  // real time; the safety poll is a minute away
    EXPECT_EQ(g_heard, Heard{"charging"});
}
