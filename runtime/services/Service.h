// SPDX-License-Identifier: MIT
// A platform service beside the screen (tray icon, battery warnings). The
// launcher builds the ones it wants; the runtime starts them once its loop
// runs, hands them every battery reading and stops them before it ends.
#pragma once

#include "services/power/PowerSummary.h"

namespace osp::rt {

class EventLoop;
class ServiceHost;

class Service {
public:
    virtual ~Service() = default;
    // The loop and host outlive the service's start..stop.
    virtual void start(EventLoop& loop, ServiceHost& host) = 0;
    // After each reading that changed something: the level and charger as
    // the application read them, the state and time left from the power
    // summary.
    virtual void battery(const power::PowerSummary& state) = 0;
    // After every reading that changed a value, and at least every 30 s
    // while none does: for a service that keeps its own pace by the
    // readings instead of waking (the history's sample every ten minutes).
    virtual void reading(const power::PowerSummary& state) { (void)state; }
    virtual void stop() {}
};

}  // namespace osp::rt
