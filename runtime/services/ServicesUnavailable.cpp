// SPDX-License-Identifier: MIT
// Built without sd-bus (libsystemd): no session bus, so no tray icon and no
// notifications; the critical command needs no bus and still runs.
#include "services/Services.h"
#include "services/instance/SingleInstance.h"
#include "services/notify/CommandRunner.h"
#include "services/notify/WarningPolicy.h"

#include "loop/EventLoop.h"

namespace osp::rt {

class SessionBus {};

std::shared_ptr<SessionBus> open_session_bus(const std::string&, std::string* why) {
    if (why) *why = "built without sd-bus (libsystemd)";
    return nullptr;
}

std::unique_ptr<Service> make_tray_icon(std::shared_ptr<SessionBus>, const TrayOptions&) { return nullptr; }

// No bus to own a name on: the lock in the runtime folder decides alone.
InstanceClaim claim_bus_instance(const InstanceOptions&) { return {}; }

namespace {
class CommandOnly : public Service {
public:
    explicit CommandOnly(const WarningOptions& o)
        : policy_(o.low, o.critical), command_(o.criticalCommand, o.program) {}
    void start(EventLoop& loop, ServiceHost&) override { command_.attach(loop); }
    void battery(const power::PowerSummary& state) override {
        if (policy_.update(state).critical) command_.run();
    }

private:
    WarningPolicy policy_;
    CommandRunner command_;
};
}  // namespace

std::unique_ptr<Service> make_battery_warnings(std::shared_ptr<SessionBus>, const WarningOptions& options) {
    return std::make_unique<CommandOnly>(options);
}

}  // namespace osp::rt
