// SPDX-License-Identifier: MIT
// The charge-limit reminder (--full-at=N): once a charge, when charging
// reaches N %, a notification says the charger may go, since keeping a
// battery at the top wears it; withdrawn when the charger goes. The rule is
// ChargeLimitPolicy (pure); the service sends it on the session bus.
#pragma once

#include "services/Service.h"

#include <memory>
#include <string>

namespace osp::rt {
class SessionBus;
}

namespace osp::rt::history {

class ChargeLimitPolicy {
public:
    explicit ChargeLimitPolicy(int fullAt) : fullAt_(fullAt) {}

    struct Actions {
        bool remind = false;
        bool withdraw = false;
        bool operator==(const Actions&) const = default;
    };
    Actions update(const power::PowerSummary& state);

private:
    int fullAt_;
    bool reminded_ = false;  // this charge; the charger's going re-arms
};

struct ReminderOptions {
    std::string program = "osp";
    std::string appName = "Osp";
    int fullAt = 80;
};
// Null without sd-bus (built without libsystemd).
std::unique_ptr<Service> make_charge_limit_reminder(std::shared_ptr<SessionBus> bus, const ReminderOptions& options);

}  // namespace osp::rt::history
