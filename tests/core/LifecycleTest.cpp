// SPDX-License-Identifier: MIT
// Start and end of an application, the charging listener, the registry.
#include "CoreFixture.h"
#include "HeadlessDevice.h"

#include "lifecycle/Runtime.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace Osp::Base;
using namespace Osp::System;
using namespace Osp::Ui::Controls;
using namespace coretest;

namespace {

class ChargeForm : public Form, public IChargingEventListener {
public:
    void OnChargingStateChanged(bool charging) override { g_log.push_back(charging ? "charging" : "not charging"); }
    ~ChargeForm() override { g_log.push_back("~form"); }
};

class ExitForm : public Form, public Osp::Ui::IActionEventListener {
public:
    void OnActionPerformed(const Osp::Ui::Control&, int actionId) override {
        g_log.push_back("action " + std::to_string(actionId));
        if (actionId == 2) Osp::App::Application::GetInstance()->Terminate();
    }
};

// A form in the frame that is the application's charging listener.
ChargeForm* add_charge_form(TestApp& app) {
    auto* f = new ChargeForm();
    f->Construct(0);
    app.frame()->AddControl(*f);
    PowerManager::SetChargingEventListener(*f);
    return f;
}

}  // namespace

TEST_F(CoreTest, ChargerChangesReachTheListenerOncePerChange) {
    ChargeForm* f = nullptr;
    start([&](TestApp& app) { f = add_charge_form(app); });
    g_log.clear();
    session->set_charger(true);
    session->set_charger(true);  // no change, no event
    session->set_charger(false);
    session->set_battery_level(20);  // a level change is not a charger change
    EXPECT_EQ(g_log, (std::vector<std::string>{"charging", "not charging"}));
}

TEST_F(CoreTest, NoChargerEventReachesADestroyedListener) {
    ChargeForm* f = nullptr;
    start([&](TestApp& app) { f = add_charge_form(app); });
    delete f;
    g_log.clear();
    session->set_charger(true);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(CoreTest, BatteryReadingsComeFromTheSourceAsTheyAre) {
    start([](TestApp&) {}, 150, true);
    int level = -1;
    bool charging = false;
    EXPECT_EQ(Battery::GetCurrentLevelInPercentage(level), E_SUCCESS);
    EXPECT_EQ(Battery::IsCharging(charging), E_SUCCESS);
    EXPECT_EQ(level, 150);  // the simulated source reports out-of-range levels unchanged
    EXPECT_TRUE(charging);
    auto j = dump();
    EXPECT_EQ(j["battery"]["level"], 150);
    EXPECT_EQ(j["battery"]["charging"], true);
}

TEST_F(CoreTest, TerminateEndsInOrderAndExecuteReturns) {
    ExitForm* f = nullptr;
    start([&](TestApp& app) {
        f = new ExitForm();
        f->Construct(0x33);
        f->SetSoftkeyText(SOFTKEY_1, L"Exit");
        f->SetSoftkeyActionId(SOFTKEY_1, 2);
        f->AddSoftkeyActionListener(SOFTKEY_1, *f);
        app.frame()->AddControl(*f);
    });
    g_log.clear();
    session->press_softkey(1);
    EXPECT_FALSE(session->running());
    session->press_softkey(1);  // nothing is delivered once ending
    EXPECT_EQ(session->finish(), E_SUCCESS);
    EXPECT_EQ(g_log, (std::vector<std::string>{"action 2", "terminating", "~app"}));
}

TEST_F(CoreTest, BatteryLevelClassChangesAreReportedExactlyAtTheBoundaries) {
    // From 50 % (high), one step at a time: each row is the new level and the
    // class reported, if the step crosses into another one.
    constexpr int kNone = -1;
    struct Step {
        int level;
        int reported;
    };
    const Step steps[] = {
        {26, kNone},           {25, kNone},        {24, BATTERY_LOW},   {25, BATTERY_HIGH},    {26, kNone},
        {24, BATTERY_LOW},     {6, kNone},         {5, kNone},          {4, BATTERY_CRITICAL}, {5, BATTERY_LOW},
        {4, BATTERY_CRITICAL}, {2, kNone},         {1, kNone},          {0, BATTERY_EMPTY},    {1, BATTERY_CRITICAL},
        {-3, BATTERY_EMPTY},   {99, BATTERY_HIGH}, {100, BATTERY_FULL}, {150, kNone},          {99, BATTERY_HIGH},
    };
    start([](TestApp&) {});
    for (const Step& s : steps) {
        SCOPED_TRACE(s.level);
        TestApp::levelClasses.clear();
        session->set_battery_level(s.level);
        std::vector<BatteryLevel> want;
        if (s.reported != kNone) want.push_back(BatteryLevel(s.reported));
        EXPECT_EQ(TestApp::levelClasses, want);
    }
}

TEST_F(CoreTest, AQuitRequestedBeforeTheStartEndsThatSessionAndOnlyThatOne) {
    // A SIGTERM between the launcher's handlers and the session's start.
    osp::rt::request_quit_current();
    bool initialised = false;
    start([&](TestApp&) { initialised = true; });
    EXPECT_TRUE(initialised);
    EXPECT_FALSE(session->running());
    session->advance(1000);
    EXPECT_EQ(session->now_ms(), 0);
    session->finish();
    EXPECT_EQ(g_log, (std::vector<std::string>{"terminating", "~app"}));

    session.reset();
    start([](TestApp&) {});
    EXPECT_TRUE(session->running()) << "the request ended the session it was meant for";
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(CoreTest, RegistryValuesSurviveARestart) {
    start([](TestApp& app) {
        auto* reg = app.GetAppRegistry();
        String v(L"unchanged");
        EXPECT_EQ(reg->Get(L"GetColour", v), E_KEY_NOT_FOUND);
        EXPECT_EQ(v, String(L"unchanged"));
        EXPECT_EQ(reg->Set(L"GetColour", L"Blue"), E_KEY_NOT_FOUND);
        EXPECT_EQ(reg->Get(L"GetColour", v), E_KEY_NOT_FOUND);
        EXPECT_EQ(reg->Add(L"GetColour", L"Blue"), E_SUCCESS);
        EXPECT_EQ(reg->Save(), E_SUCCESS);
    });
    session->finish();
    session.reset();
    start([](TestApp& app) {
        String v;
        EXPECT_EQ(app.GetAppRegistry()->Get(L"GetColour", v), E_SUCCESS);
        EXPECT_EQ(v, String(L"Blue"));
    });
}

TEST_F(CoreTest, OnlyOneApplicationRunsAtATime) {
    start([](TestApp&) {});
    std::string why;
    osp::rt::DeviceConfig cfg = osp::test::headless_device(dataDir, dataDir);
    EXPECT_EQ(osp::rt::Session::start(std::move(cfg), TestApp::Create, nullptr, &why), nullptr);
    EXPECT_EQ(why, "an application is already running");
}

namespace {

// Saves the registry from its first softkey, as a settings form does.
class SaveForm : public Form, public Osp::Ui::IActionEventListener {
public:
    void OnActionPerformed(const Osp::Ui::Control&, int) override {
        auto* reg = Osp::App::Application::GetInstance()->GetAppRegistry();
        if (reg->Set(L"GetColour", L"Red") == E_KEY_NOT_FOUND) reg->Add(L"GetColour", L"Red");
        g_log.push_back(reg->Save() == E_SUCCESS ? "saved" : "not saved");
    }
};

}  // namespace

// A save that fails tells the user on the screen, not only on standard
// error: a banner over the bottom of the client area for a few seconds of the
// loop's clock, and "notice" in the description while it is up.
TEST_F(CoreTest, FailedRegistrySaveShowsANoticeForAFewSeconds) {
    start([](TestApp& app) {
        auto* f = new SaveForm();
        f->Construct(FORM_STYLE_INDICATOR | FORM_STYLE_TITLE | FORM_STYLE_SOFTKEY_0);
        f->SetTitleText(L"Settings");
        f->SetSoftkeyText(SOFTKEY_0, L"Save");
        f->SetSoftkeyActionId(SOFTKEY_0, 1);
        f->AddSoftkeyActionListener(SOFTKEY_0, *f);
        app.frame()->AddControl(*f);
    });
    const osp::rt::Pixmap before = session->screen();
    const auto shown = dump();
    EXPECT_FALSE(shown.contains("notice"));
    const auto client = shown["forms"][0]["client"];
    const osp::rt::Rect area{client[0], client[1], client[2], client[3]};

    // A folder in the file's place makes the save's rename fail.
    ASSERT_EQ(::mkdir((dataDir + "/registry.ini").c_str(), 0700), 0);
    std::ofstream(dataDir + "/registry.ini/keep") << "x";
    g_log.clear();
    testing::internal::CaptureStderr();
    session->press_softkey(0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_log, (std::vector<std::string>{"not saved"}));
    EXPECT_NE(err.find("cannot save registry"), std::string::npos) << err;

    auto j = dump();
    EXPECT_EQ(j["notice"], "Settings could not be saved");
    EXPECT_EQ(j["timers"], shown["timers"]);  // the runtime's timer is not the application's
    const osp::rt::Pixmap& during = session->screen();
    int changed = 0;
    for (int y = 0; y < before.height; ++y)
        for (int x = 0; x < before.width; ++x) {
            if (during.at(x, y) == before.at(x, y)) continue;
            ++changed;
            EXPECT_TRUE(area.contains(x, y) && y >= area.y + area.h / 2) << x << "," << y;
        }
    EXPECT_GT(changed, 1000);

    // A second failure restarts the time; the notice then goes by itself.
    session->advance(2000);
    session->press_softkey(0);
    session->advance(osp::rt::Screen::kNoticeMs - 1);
    EXPECT_EQ(dump()["notice"], "Settings could not be saved");
    session->advance(1);
    EXPECT_FALSE(dump().contains("notice"));
    EXPECT_TRUE(session->screen().pixels == before.pixels);

    // A save that works shows nothing.
    std::filesystem::remove_all(dataDir + "/registry.ini");
    session->press_softkey(0);
    EXPECT_FALSE(dump().contains("notice"));
    EXPECT_EQ(g_log.back(), "saved");
}
