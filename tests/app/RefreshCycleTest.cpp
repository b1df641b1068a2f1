// SPDX-License-Identifier: MIT
// What refreshes the status screen, and when the next refresh is due.
#include "ZelvoraForm.h"
#include "ZelvoraSession.h"
#include "display/headless/HeadlessDisplay.h"
#include "lifecycle/Runtime.h"

class RefreshCycle : public ZelvoraSession {
protected:
    // The talk-time text tells which level the last refresh sampled.
    std::string TalkTime() const { return Estimates().at(0).second; }
    nlohmann::json Timers() const { return Describe()["timers"]; }
    void Charger(bool on) {
        session->set_charger(on);
        session->advance(0);
    }
};

TEST_F(RefreshCycle, FirstRefreshArmsTheTimerWithOneList) {
    Start(55);
    EXPECT_EQ(Current(), "Zelvora");
    EXPECT_EQ(ListCount(), 1);
    EXPECT_EQ(Timers(), nlohmann::json({5000}));
}

TEST_F(RefreshCycle, EachTickResamplesAndRearms) {
    Start(55);
    session->set_battery_level(80);
    session->advance(4999);
    EXPECT_EQ(TalkTime(), "04hr 35min");
    session->advance(1);
    EXPECT_EQ(TalkTime(), "06hr 40min");
    EXPECT_EQ(Picture(), "/Res/80.png");
    EXPECT_EQ(Timers(), nlohmann::json({5000}));
}

TEST_F(RefreshCycle, ChargerChangeRefreshesAtOnceAndRestartsThePeriod) {
    Start(55);
    session->advance(5000);  // a tick at 5000
    session->advance(2000);
    session->set_battery_level(40);
    Charger(true);
    EXPECT_EQ(Picture(), "/Res/charging.png");
    EXPECT_EQ(TalkTime(), "03hr 20min");
    EXPECT_EQ(Timers(), nlohmann::json({5000}));

    // The tick that was due at 10000 is gone; the next one comes at 12000.
    session->set_battery_level(20);
    session->advance(4999);
    EXPECT_EQ(TalkTime(), "03hr 20min");
    session->advance(1);
    EXPECT_EQ(TalkTime(), "01hr 40min");
}

TEST_F(RefreshCycle, ConnectAndRemoveBothResample) {
    Start(55);
    Charger(true);
    EXPECT_EQ(Picture(), "/Res/charging.png");
    Charger(false);
    EXPECT_EQ(Picture(), "/Res/60.png");
    EXPECT_EQ(ListCount(), 1);
}

TEST_F(RefreshCycle, SettingsScreenKeepsTheTimerRunning) {
    Start(55);
    session->press_softkey(0);
    EXPECT_EQ(Current(), "SettingsForm");
    session->set_battery_level(20);
    session->advance(5000);
    EXPECT_EQ(StatusForm()->GetBatteryLevel(), 20);
    EXPECT_EQ(StatusForm()->GetStatusCode(), 20);
    EXPECT_EQ(Timers(), nlohmann::json({5000}));
    EXPECT_EQ(ListCount(), 1);
}

TEST_F(RefreshCycle, ShowingTheStatusScreenAgainLeavesOnePendingTick) {
    Start(55);
    session->advance(3000);
    SendToFormManager(100);
    nlohmann::json timers = Timers();
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_LE(timers[0].get<int>(), 5000);
}

TEST_F(RefreshCycle, ExitCancelsTheTimerAndEndsTheApplication) {
    Start(55);
    session->advance(2000);
    session->press_softkey(1);
    EXPECT_FALSE(session->running());
    session->advance(10000);
    EXPECT_EQ(session->finish(), 0u);
}

TEST_F(RefreshCycle, ExactlyOneListAfterAnyMixOfTriggers) {
    Start(55);
    const auto step = [&](int i) {
        switch (i % 5) {
        case 0: session->advance(5000); break;
        case 1: Charger(i % 2 == 0); break;
        case 2: SendToFormManager(100); break;
        case 3:
            session->press_softkey(0);
            session->press_softkey(0);
            break;  // Settings, then Save
        case 4:
            SendToFormManager(100);
            session->advance(5000);
            break;
        }
    };
    for (int i = 0; i < 23; ++i) {
        step(i);
        ASSERT_EQ(ListCount(), 1) << "after step " << i;
    }
    ASSERT_NE(StatusForm(), nullptr);
    EXPECT_EQ(StatusForm()->GetControlCount(), 1);
    EXPECT_EQ(Timers().size(), 1u);
}

// Every tick decodes and lists again, but a frame like the one shown goes
// to the display only when something on it changed.
TEST_F(RefreshCycle, ATickThatChangesNothingOnScreenIsNotPresentedAgain) {
    Start(55);
    auto* screen = dynamic_cast<osp::rt::HeadlessDisplay*>(&session->runtime().screen().display());
    ASSERT_NE(screen, nullptr);
    const long frames = screen->frames();
    session->advance(5000);
    session->advance(5000);
    EXPECT_EQ(screen->frames(), frames);
    EXPECT_EQ(TalkTime(), "04hr 35min");
    // The indicator shows a new level at once, the estimates at the tick.
    session->set_battery_level(80);
    session->advance(0);
    EXPECT_EQ(screen->frames(), frames + 1);
    session->advance(5000);
    EXPECT_EQ(screen->frames(), frames + 2);
    EXPECT_EQ(TalkTime(), "06hr 40min");
}
