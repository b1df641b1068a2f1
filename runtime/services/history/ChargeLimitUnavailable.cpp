// SPDX-License-Identifier: MIT
// Built without sd-bus (libsystemd): no session bus, so no reminder.
#include "services/history/ChargeLimit.h"

namespace osp::rt::history {

std::unique_ptr<Service> make_charge_limit_reminder(std::shared_ptr<SessionBus>, const ReminderOptions&) {
    return nullptr;
}

}  // namespace osp::rt::history
