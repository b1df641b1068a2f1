// SPDX-License-Identifier: MIT
// The indicator bar gives the machine's own time left beside the level when
// the battery reports one, in the tray's words, while the application's six
// estimates stay as it computes them: Zelvora in-process on a fake
// power_supply tree, on the virtual clock, with its battery warnings or
// with no service at all.
#include "FakePowerSupply.h"

#include "Zelvora.h"
#include "battery/PowerSupplySource.h"
#include "controls/Composer.h"
#include "display/headless/HeadlessDisplay.h"
#include "lifecycle/Runtime.h"
#include "lifecycle/Session.h"
#include "services/Services.h"
#include "services/power/PowerTracker.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace {

// 50 Wh of 100 Wh: at 25 W, two hours either way.
FakePowerSupply::Files battery(const char* status, const char* power = "25000000\n") {
    return {{"type", "Battery\n"},        {"status", std::string(status) + "\n"}, {"capacity", "50\n"},
            {"energy_now", "50000000\n"}, {"energy_full", "100000000\n"},         {"power_now", power}};
}

class IndicatorTimeLeft : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/osp-indicator-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir_ = tmpl;
        tree.add("AC", {{"type", "Mains\n"}, {"online", "0\n"}});
        tree.add("BAT0", battery("Discharging"));
    }
    void TearDown() override {
        if (session) session->finish();
        session.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    void start(bool simulated = false, bool services = true) {
        osp::rt::DeviceConfig cfg;
        cfg.resDir = ZELVORA_RES_DIR;
        cfg.dataDir = dir_ + "/data";
        cfg.virtualClock = true;
        if (simulated) {
            cfg.use_simulated_battery(50, false);
        } else {
            auto source = osp::rt::make_power_supply_source(tree.root());
            cfg.power = std::make_unique<osp::rt::power::PowerTracker>();
            cfg.battery = std::move(source);
        }
        cfg.display = std::make_unique<osp::rt::HeadlessDisplay>();
        osp::rt::WarningOptions w;
        w.criticalCommand = {"true"};
        if (services) cfg.services.push_back(osp::rt::make_battery_warnings(nullptr, w));
        std::string why;
        session = osp::rt::Session::start(std::move(cfg), Zelvora::CreateInstance, nullptr, &why);
        ASSERT_TRUE(session) << why;
    }

    std::string indicator() { return session->runtime().screen().composer().model().indicatorRight; }
    // The application's estimate texts, as it listed them.
    std::vector<std::string> estimates() {
        std::vector<std::string> texts;
        for (const auto& row : session->runtime().screen().composer().model().lists.at(0).rows)
            texts.push_back(row.texts.at(1));
        return texts;
    }

    FakePowerSupply tree;
    std::string dir_;
    std::unique_ptr<osp::rt::Session> session;
};

TEST_F(IndicatorTimeLeft, TheLevelWithTheMachinesTimeLeftWhenItReportsOne) {
    start();
    const std::vector<std::string> before = estimates();

    session->advance(60000);  // readings every 5 s: settled
    EXPECT_EQ(indicator(), "50 %  2h 00min remaining");
    EXPECT_EQ(estimates(), before) << "the application's estimates changed with the platform's";
    EXPECT_EQ(estimates().at(0), "04hr 10min") << "talk time at 50 %, as the application computes it";

    tree.add("AC", {{"type", "Mains\n"}, {"online", "1\n"}});
    tree.add("BAT0", battery("Charging"));
    session->advance(60000);
    // Along the standard charge curve (what is missing over the rate: 2h 00min).
    EXPECT_EQ(indicator(), "50 % \xE2\x9A\xA1  3h 14min until full");
    EXPECT_EQ(estimates().at(1), "01hr 00min") << "recharge time at 50 %, as the application computes it";

    // The battery stops saying its rate: the level alone again.
    tree.add("BAT0", battery("Charging", "0\n"));
    session->advance(60000);
    EXPECT_EQ(indicator(), "50 % \xE2\x9A\xA1");
}

// Over SSH, say: no bus, so no tray and no warnings, and the bar still has it.
TEST_F(IndicatorTimeLeft, WithoutAnyServiceTheBarStillGivesIt) {
    start(false, false);
    session->advance(60000);
    EXPECT_EQ(indicator(), "50 %  2h 00min remaining");
}

TEST_F(IndicatorTimeLeft, ASimulatedBatteryHasNoTimeLeft) {
    start(true);
    session->advance(60000);
    EXPECT_EQ(indicator(), "simulated  50 %");
}

}  // namespace
