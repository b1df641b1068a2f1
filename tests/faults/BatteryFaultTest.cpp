// SPDX-License-Identifier: MIT
// Zelvora on a power_supply tree that breaks while it runs: the battery
// goes and comes back, its files read empty, garbage, negative, too high,
// or fail. Nothing crashes; a failed level reading leaves the level (and
// the estimates) as they were, a level outside 1 to 100 leaves the status
// code, and a failed charger reading counts as not charging.
#include "PowerSupplyTree.h"
#include "HeadlessDevice.h"
#include "Zelvora.h"
#include "battery/BatterySource.h"
#include "lifecycle/Session.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

namespace {

struct Step {
    const char* what;
    std::function<void(const PowerSupplyTree&)> change;
    const char* talkTime;  // the first estimate: 5 minutes per percent of the level shown
    const char* picture;
};

class BatteryFault : public ::testing::Test {
protected:
    void SetUp() override {
        tree.write("BAT0", "type", "Battery\n");
        tree.write("BAT0", "present", "1\n");
        tree.write("BAT0", "status", "Discharging\n");
        tree.write("BAT0", "capacity", "55\n");
        tree.write("AC", "type", "Mains\n");
        tree.write("AC", "online", "0\n");
    }
    void TearDown() override {
        if (session) session->finish();
    }
    void Start() {
        osp::rt::DeviceConfig cfg = osp::test::headless_device(data.path(), ZELVORA_RES_DIR);
        cfg.battery = osp::rt::make_power_supply_source(tree.root());
        cfg.simulated = nullptr;
        std::string why;
        session = osp::rt::Session::start(std::move(cfg), Zelvora::CreateInstance, nullptr, &why);
        ASSERT_TRUE(session) << why;
    }
    nlohmann::json StatusForm() const {
        const nlohmann::json screen = nlohmann::json::parse(session->describe());
        for (const auto& form : screen["forms"])
            if (form["name"] == "Zelvora") return form;
        return nlohmann::json::object();
    }

    PowerSupplyTree tree;
    Scratch data;
    std::unique_ptr<osp::rt::Session> session;
};

}  // namespace

TEST_F(BatteryFault, TheScreenFollowsTheLastGoodReadingThroughEveryBreakage) {
    const Step steps[] = {
        {"capacity reads empty", [](auto& t) { t.write("BAT0", "capacity", ""); }, "04hr 35min", "/Res/60.png"},
        {"capacity is garbage", [](auto& t) { t.write("BAT0", "capacity", "full-ish\n"); }, "04hr 35min",
         "/Res/60.png"},
        {"capacity is negative", [](auto& t) { t.write("BAT0", "capacity", "-7\n"); }, "04hr 35min", "/Res/60.png"},
        {"capacity is 0: no code for it", [](auto& t) { t.write("BAT0", "capacity", "0\n"); }, "00hr 00min",
         "/Res/60.png"},
        {"capacity over 100 reads as 100", [](auto& t) { t.write("BAT0", "capacity", "250\n"); }, "08hr 20min",
         "/Res/100.png"},
        {"capacity good again", [](auto& t) { t.write("BAT0", "capacity", "42\n"); }, "03hr 30min", "/Res/50.png"},
        {"capacity is a folder", [](auto& t) { t.make_folder("BAT0", "capacity"); }, "03hr 30min", "/Res/50.png"},
        {"capacity a file again", [](auto& t) { t.write("BAT0", "capacity", "17\n"); }, "01hr 25min", "/Res/20.png"},
        {"the battery is gone", [](auto& t) { t.remove("BAT0"); }, "01hr 25min", "/Res/20.png"},
        {"the battery is back",
         [](auto& t) {
             t.write("BAT0", "type", "Battery\n");
             t.write("BAT0", "capacity", "83\n");
         },
         "06hr 55min", "/Res/90.png"},
        {"the charger is plugged", [](auto& t) { t.write("AC", "online", "1\n"); }, "06hr 55min", "/Res/charging.png"},
        {"the charger reads garbage", [](auto& t) { t.write("AC", "online", "yes\n"); }, "06hr 55min", "/Res/90.png"},
        {"the battery's type is a folder", [](auto& t) { t.make_folder("BAT0", "type"); }, "06hr 55min", "/Res/90.png"},
        {"everything is gone",
         [](auto& t) {
             t.remove("BAT0");
             t.remove("AC");
         },
         "06hr 55min", "/Res/90.png"},
        {"a battery charging on its own",
         [](auto& t) {
             t.write("BAT1", "type", "Battery\n");
             t.write("BAT1", "status", "Charging\n");
             t.write("BAT1", "capacity", "100\n");
         },
         "08hr 20min", "/Res/charging.png"},
    };

    Start();
    ASSERT_EQ(StatusForm()["lists"][0]["items"][0]["texts"][1], "04hr 35min");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(tree);
        // A refresh (tick or charger change) always falls within one period.
        session->advance(5000);
        const nlohmann::json form = StatusForm();
        ASSERT_EQ(form["lists"].size(), 1u);
        EXPECT_EQ(form["lists"][0]["items"][0]["texts"][1], step.talkTime);
        EXPECT_EQ(form["picture"], step.picture);
        EXPECT_TRUE(session->running());
    }
}

namespace {

// A simulated battery that counts how often it is read.
class CountingBattery : public osp::rt::SimulatedBattery {
public:
    using SimulatedBattery::SimulatedBattery;
    bool level(int& percent) override {
        ++levelReads;
        return SimulatedBattery::level(percent);
    }
    bool charging(bool& on) override {
        ++chargingReads;
        return SimulatedBattery::charging(on);
    }
    int levelReads = 0, chargingReads = 0;
};

}  // namespace

// The runtime's own tracking, the application's refresh and the frame all
// want the battery at the same moment; it is read once for them, and a
// change at that moment is still seen at once.
TEST(BatteryReading, OneReadingServesAMomentAndAChangeIsSeenAtOnce) {
    Scratch data;
    osp::rt::DeviceConfig cfg = osp::test::headless_device(data.path(), ZELVORA_RES_DIR);
    auto battery = std::make_unique<CountingBattery>(55, false);
    CountingBattery* counted = battery.get();
    cfg.battery = std::move(battery);
    cfg.simulated = counted;
    std::string why;
    auto session = osp::rt::Session::start(std::move(cfg), Zelvora::CreateInstance, nullptr, &why);
    ASSERT_TRUE(session) << why;

    for (int refresh = 0; refresh < 5; ++refresh) {
        counted->levelReads = counted->chargingReads = 0;
        session->advance(5000);
        EXPECT_EQ(counted->levelReads, 1) << "refresh " << refresh;
        EXPECT_EQ(counted->chargingReads, 1) << "refresh " << refresh;
    }

    counted->set_level(23);
    EXPECT_EQ(nlohmann::json::parse(session->describe())["battery"]["level"], 23);
    session->advance(0);
    const nlohmann::json screen = nlohmann::json::parse(session->describe());
    EXPECT_EQ(screen["battery"]["level"], 23);
    session->finish();
}
