// SPDX-License-Identifier: MIT
// Starts the real runtime headless on the virtual clock with a tiny
// application whose start-up the test supplies.
#pragma once

#include "TempDir.h"
#include "lifecycle/Session.h"

#include <osp/Osp.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace coretest {

// Everything the test objects report, in order.
extern std::vector<std::string> g_log;

// An object that notes its destruction.
class Tracked : public Osp::Base::Object {
public:
    explicit Tracked(std::string n) : name(std::move(n)) {}
    ~Tracked() override { g_log.push_back("~" + name); }
    std::string name;
};

class TestApp : public Osp::App::Application {
public:
    static std::function<void(TestApp&)> onInit;
    static Osp::App::Application* Create() { return new TestApp(); }
    bool OnAppInitializing(Osp::App::AppRegistry&) override {
        if (onInit) onInit(*this);
        return true;
    }
    bool OnAppTerminating(Osp::App::AppRegistry&, bool) override {
        g_log.push_back("terminating");
        return true;
    }
    void OnBatteryLevelChanged(Osp::System::BatteryLevel level) override { levelClasses.push_back(level); }
    ~TestApp() override { g_log.push_back("~app"); }
    // What OnBatteryLevelChanged was given, in order (kept apart from g_log).
    static std::vector<Osp::System::BatteryLevel> levelClasses;
    Osp::Ui::Controls::Frame* frame() { return GetAppFrame()->GetFrame(); }
};

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the application; init runs inside OnAppInitializing.
    void start(std::function<void(TestApp&)> init, int level = 50, bool charging = false,
               std::unique_ptr<osp::rt::Display> display = nullptr);
    // Starts with one form (title and softkeys) as the current form, and returns it.
    Osp::Ui::Controls::Form* start_on_form();
    nlohmann::json dump() { return nlohmann::json::parse(session->describe()); }
    std::unique_ptr<osp::rt::Session> session;
    std::unique_ptr<osp::test::TempDir> folder;
    std::string dataDir;
};

}  // namespace coretest
