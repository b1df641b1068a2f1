// SPDX-License-Identifier: MIT
// The charge-limit reminder: when it is due (a table), and what reaches a
// notification server on a private bus over charges.
#include "Desktop.h"
#include "Device.h"
#include "PrivateBus.h"
#include "TempDir.h"

#include "Zelvora.h"

#include "display/headless/HeadlessDisplay.h"
#include "lifecycle/Session.h"
#include "services/Services.h"
#include "services/history/ChargeLimit.h"

#include <gtest/gtest.h>

using osp::rt::history::ChargeLimitPolicy;
using osp::rt::power::PowerSummary;

namespace {

// Checks the reminder policy by itself, feeding it steps of level and charger state and comparing
// each answer, and then the whole path from a simulated battery to a notification server on a
// private bus. For the second part the fixture starts the bus and the Desktop that serves
// notifications, and Start() adds a session with the reminder among its services. The tests then
// change the battery through the session and wait for what the Desktop has recorded. The last test
// only counts the services that the launcher chooses.
TEST(ChargeLimitPolicy, RemindsOnceAChargeAndWithdrawsWhenTheChargerGoes) {
    struct Step {
        int level;
        bool charging;
        const char* says;  // "", "remind" or "withdraw"
    };
    struct Case {
        const char* name;
        int fullAt;
        std::vector<Step> steps;
    } cases[] = {
        {"a charge through the level",
         80,
         {{70, true, ""},
          {79, true, ""},
          {80, true, "remind"},
          {85, true, ""},
          {100, true, ""},
          {100, false, "withdraw"},
          {99, false, ""}}},
        {"each charge anew", 80, {{81, true, "remind"}, {80, false, "withdraw"}, {79, true, ""}, {80, true, "remind"}}},
        {"plugged in above it", 80, {{90, false, ""}, {90, true, "remind"}, {91, true, ""}}},
        {"unplugged before it: nothing to withdraw", 80, {{60, true, ""}, {70, false, ""}}},
        {"discharging past it says nothing", 80, {{100, false, ""}, {80, false, ""}, {50, false, ""}}},
        {"at 100", 100, {{99, true, ""}, {100, true, "remind"}}},
    };
    for (const Case& c : cases) {
        // The policy remembers between updates whether it has reminded, so each case begins with a
        // new one. In the first case 80 reminds, 85 and 100 stay silent, and the unplugging at 100
        // withdraws; 99 then finds nothing left to withdraw.
        ChargeLimitPolicy policy(c.fullAt);
        for (const Step& s : c.steps) {
            PowerSummary st;
            st.present = true;
            st.level = s.level;
            st.charging = s.charging;
            const auto a = policy.update(st);
            // remind is looked at first, so an answer with both set would read as "remind".
            EXPECT_EQ(std::string(a.remind     ? "remind"
                                  : a.withdraw ? "withdraw"
                                               : ""),
                      s.says)
                << c.name << ", at " << s.level << (s.charging ? " charging" : "");
        }
    }
    ChargeLimitPolicy policy(80);
    EXPECT_EQ(policy.update(PowerSummary{}), ChargeLimitPolicy::Actions{}) << "no reading yet";
}

// SetUp() leaves session null, and a test that needs one calls Start() with the level and charger
// state it begins from.
class ChargeLimitReminder : public ::testing::Test {
protected:
    // Without a private bus the test is skipped, not failed.
    void SetUp() override {
        std::string why;
        bus = PrivateBus::start(&why);
        if (!bus) GTEST_SKIP() << why;
        // The callback looks at session when it is called, because the Desktop is built before
        // there is one.
        desktop = std::make_unique<Desktop>([this] {
            if (session && session->running()) session->advance(5);
        });
        ASSERT_TRUE(desktop->connected());
        desktop->serve_notifications();
    }
    // Goes in the reverse order of building, so the session finishes while the bus and the Desktop
    // are still there. GoogleTest also calls this after a skip in SetUp(), when session and
    // desktop are null.
    void TearDown() override {
        if (session) session->finish();
        session.reset();
        desktop.reset();
        bus.reset();
    }
    void Start(int level, bool charging) {
        osp::rt::DeviceConfig cfg;
        cfg.resDir = ZELVORA_RES_DIR;
        cfg.dataDir = data.path();
        cfg.use_simulated_battery(level, charging);
        cfg.display = std::make_unique<osp::rt::HeadlessDisplay>(false);
        std::string why;
        auto sessionBus = osp::rt::open_session_bus("zelvora", &why);
        ASSERT_TRUE(sessionBus) << why;
        osp::rt::history::ReminderOptions r;
        r.program = "zelvora";
        r.appName = "Zelvora";
        // The levels in the test below are chosen around this value: 79 lies just under it, 80
        // meets it.
        r.fullAt = 80;
        cfg.services.push_back(osp::rt::history::make_charge_limit_reminder(sessionBus, r));
        session = osp::rt::Session::start(std::move(cfg), Zelvora::CreateInstance, nullptr, &why);
        ASSERT_TRUE(session) << why;
    }

    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<osp::rt::Session> session;
    // Declared last and so destroyed first, but TearDown() has already ended the session that uses
    // the folder.
    osp::test::TempDir data{"osp-reminder"};
};

// Goes through two charges, from 70 up to 100 and from 60 by way of 81 to 95, and expects one
// notification for each, closed by its own id when the charger goes.
TEST_F(ChargeLimitReminder, OneNotificationACharge) {
    Start(70, true);
    for (int level : {75, 79, 80, 84, 90, 100}) session->set_battery_level(level);
    ASSERT_TRUE(desktop->wait_for([&] { return !desktop->notified.empty(); }));
    // A copy, so that later arrivals in the list cannot disturb it.
    const Desktop::Notification first = desktop->notified[0];
    EXPECT_EQ(first.app, "Zelvora");
    EXPECT_EQ(first.summary, "Charged to 80 %");
    EXPECT_NE(first.body.find("80 % charged"), std::string::npos) << first.body;
    EXPECT_EQ(first.timeout, 0) << "it stays until the charger goes";

    session->set_charger(false);
    ASSERT_TRUE(desktop->wait_for([&] { return !desktop->closed.empty(); }));
    EXPECT_EQ(desktop->closed, (std::vector<std::uint32_t>{first.id}));
    // Counted after the close has arrived, since a second reminder sent during the charge would
    // have come in before it.
    EXPECT_EQ(desktop->notified.size(), 1u) << "84, 90 and 100 % reminded again";

    // The next charge, begun below the level, reminds once more.
    session->set_battery_level(60);
    session->set_charger(true);
    // Jumps from 60 past 80 without stopping there: the reminder is due at or above the level, not
    // only on it.
    session->set_battery_level(81);
    ASSERT_TRUE(desktop->wait_for([&] { return desktop->notified.size() >= 2; }));
    session->set_battery_level(95);
    // What was sent before the withdrawal arrives before it, in order.
    session->set_charger(false);
    ASSERT_TRUE(desktop->wait_for([&] { return desktop->closed.size() >= 2; }));
    EXPECT_EQ(desktop->notified.size(), 2u);
    EXPECT_EQ(desktop->closed.back(), desktop->notified[1].id);
}

// Built only when asked for, beside the tray and the warnings.
TEST_F(ChargeLimitReminder, TheLauncherBuildsItOnlyForFullAt) {
    // Compares two counts from the same options, before and after fullAt is set, so the test does
    // not depend on how many other services are chosen.
    osp::launcher::Options o;
    osp::rt::SimulatedBattery sim;
    const std::size_t without = osp::launcher::choose_services(o, sim, "zelvora", "Zelvora").services.size();
    o.fullAt = 80;
    EXPECT_EQ(osp::launcher::choose_services(o, sim, "zelvora", "Zelvora").services.size(), without + 1);
}

}  // namespace
