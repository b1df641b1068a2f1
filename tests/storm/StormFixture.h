// SPDX-License-Identifier: MIT
// The real runtime headless on the virtual clock, with a tiny application
// whose start-up each storm test supplies.
#pragma once

#include "TempDir.h"
#include "Live.h"
#include "lifecycle/Session.h"

#include <osp/Osp.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace storm {

class StormApp : public Osp::App::Application {
public:
    static inline std::function<void(StormApp&)> onInit;
    static Osp::App::Application* Create() { return new StormApp(); }
    bool OnAppInitializing(Osp::App::AppRegistry&) override {
        if (onInit) onInit(*this);
        return true;
    }
    bool OnAppTerminating(Osp::App::AppRegistry&, bool) override { return true; }
    Osp::Ui::Controls::Frame* frame() { return GetAppFrame()->GetFrame(); }
};

class StormTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the application with a simulated battery; init runs inside OnAppInitializing.
    void start(std::function<void(StormApp&)> init);
    // Ends the application and disposes of everything it owned.
    void finish();
    nlohmann::json dump() const { return nlohmann::json::parse(session->describe()); }
    static Osp::Ui::Controls::Frame* frame();

    std::unique_ptr<osp::rt::Session> session;
    std::unique_ptr<osp::test::TempDir> folder;
    std::string dataDir;
};

}  // namespace storm
