// Start and end of an application, the charging listener, the registry.
#include "CoreFixture.h"
#include "HeadlessDevice.h"

#include <fstream>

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

} // namespace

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
