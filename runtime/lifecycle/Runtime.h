// SPDX-License-Identifier: MIT
// A running application on its device, in its parts, each with one job and
// handed what it needs: the loop, the battery reading, the application's life
// cycle, the screen, and the link to the platform services. Built whole from
// what the launcher hands it and taken down in reverse order.
#pragma once

#include "battery/BatterySource.h"
#include "draw/PictureStore.h"
#include "lifecycle/ApplicationLife.h"
#include "lifecycle/BatteryReading.h"
#include "lifecycle/ServiceLink.h"
#include "lifecycle/Session.h"
#include "loop/EventLoop.h"
#include "memory/MemoryPressure.h"
#include "registry/RegistryStore.h"
#include "screen/Screen.h"

#include <osp/App.h>

#include <memory>

namespace osp::rt {

// The runtime side of Osp::App::Application: what its calls reach.
class ApplicationImpl {
public:
    class Runtime* rt = nullptr;
};

class Runtime {
public:
    // config must hold a display and a battery.
    explicit Runtime(DeviceConfig config);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    EventLoop& loop() { return loop_; }
    const EventLoop& loop() const { return loop_; }
    ApplicationLife& life() { return *life_; }
    const ApplicationLife& life() const { return *life_; }
    Screen& screen() { return *screen_; }
    const Screen& screen() const { return *screen_; }
    const BatterySnapshot& battery() const { return reading_->get(); }
    BatterySource& battery_source() const { return *battery_; }
    SimulatedBattery* simulated_battery() const { return simulated_; }
    PictureStore& pictures() { return pictures_; }
    bool virtual_clock() const { return loop_.clock().is_virtual(); }

    // The application, made by the factory: adopted, then initialised.
    void adopt(Osp::App::Application* app);
    // The services go first at the end: nothing they ask may reach an
    // application that is ending.
    void stop_services() { services_.reset(); }

private:
    // Whatever may have changed the battery: a change is told to the
    // application and shown.
    void battery_maybe_changed();

    // In the order they are built; taken down in reverse.
    std::unique_ptr<BatterySource> battery_;
    SimulatedBattery* simulated_;
    std::unique_ptr<MemoryPressure> memory_;  // null: no low-memory reports
    PictureStore pictures_;
    EventLoop loop_;
    RegistryStore store_;
    std::unique_ptr<BatteryReading> reading_;
    std::unique_ptr<ApplicationLife> life_;
    std::unique_ptr<Screen> screen_;
    std::unique_ptr<power::PowerTracker> power_;
    std::unique_ptr<ServiceLink> services_;  // last: taken down first
};

}  // namespace osp::rt
