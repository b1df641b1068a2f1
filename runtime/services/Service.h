// A platform service beside the screen (tray icon, battery warnings). The
// launcher builds the ones it wants; the runtime starts them once its loop
// runs, hands them every battery reading and stops them before it ends.
#pragma once

#include "services/BatteryState.h"

namespace osp::rt {

class EventLoop;
class ServiceHost;

class Service {
public:
    virtual ~Service() = default;
    // The loop and host outlive the service's start..stop.
    virtual void start(EventLoop& loop, ServiceHost& host) = 0;
    // After each reading that may have changed something; the same state
    // may come again.
    virtual void battery(const BatteryState& state) = 0;
    virtual void stop() {}
};

} // namespace osp::rt
