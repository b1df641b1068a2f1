// SPDX-License-Identifier: MIT
// The application's life cycle and its dispatch rules: the application
// object from its initialising to its ending, the frame and registry it is
// handed, and every callback into it (battery level and charger, foreground
// and background, low memory), each as a dispatch. Nothing is delivered once
// it is ending; work deferred during a dispatch runs after the outermost one.
#pragma once

#include "base/Access.h"
#include "battery/BatterySource.h"
#include "loop/Dispatcher.h"
#include "loop/EventLoop.h"

#include <osp/App.h>
#include <osp/System.h>

#include <functional>
#include <vector>

namespace osp::rt {

class RegistryStore;

class ApplicationLife final : public Dispatcher {
public:
    // The frame stays the screen's; the application is handed it through
    // its AppFrame.
    ApplicationLife(EventLoop& loop, RegistryStore& store, Osp::Ui::Controls::Frame* frame);
    ~ApplicationLife();
    ApplicationLife(const ApplicationLife&) = delete;
    ApplicationLife& operator=(const ApplicationLife&) = delete;

    // Dispatcher
    EventLoop& loop() override { return loop_; }
    bool ending() const override { return terminating_; }
    void dispatch(const std::function<void()>& call) override;
    void defer(std::function<void()> task) override;
    // Runs what was deferred, now (the runtime's own teardown).
    void run_deferred();

    // The application: adopted once made, ended and deleted by end().
    void adopt(Osp::App::Application* app);
    Osp::App::Application* app() const { return app_; }
    // OnAppInitializing; false (and the run fails) when it refuses.
    bool initialise();
    // OnAppTerminating, then the application goes. Nothing is delivered after.
    void end();
    Osp::App::AppFrame* app_frame() const { return appFrame_; }
    Osp::App::AppRegistry* registry() const { return registry_; }

    // Terminate() or the user's close: nothing further is delivered.
    void terminate() {
        terminating_ = true;
        loop_.wake();
    }
    void fail(Osp::Base::result r) {
        terminating_ = true;
        exitResult_ = r;
    }
    Osp::Base::result exit_result() const { return exitResult_; }

    // The battery as it is at start, so that the first change is heard.
    void battery_at_start(const BatterySnapshot& b);
    // A fresh reading: a new charger state goes to the charging listener, a
    // new level class to OnBatteryLevelChanged. True when the charger or
    // the level moved (the indicator shows both).
    bool battery_read(const BatterySnapshot& b);
    void set_charging_listener(ListenerRef<Osp::System::IChargingEventListener> l) { chargingListener_ = l; }
    // A screen nobody can see sends the application to the background, as a
    // phone does when another application covers it.
    void visibility(bool visible);
    // The system is short of memory: OnLowMemory, once for each report.
    void memory_low();

private:
    EventLoop& loop_;
    Osp::App::AppRegistry* registry_;
    Osp::App::AppFrame* appFrame_;
    Osp::App::Application* app_ = nullptr;
    ListenerRef<Osp::System::IChargingEventListener> chargingListener_;
    bool terminating_ = false;
    Osp::Base::result exitResult_ = 0;
    bool lastCharging_ = false;
    int lastLevelClass_ = -1;
    int lastLevel_ = -1;  // the level the indicator was last asked to show
    int depth_ = 0;
    std::vector<std::function<void()>> deferred_;
};

}  // namespace osp::rt
