// SPDX-License-Identifier: MIT
#include "services/instance/SingleInstance.h"

namespace osp::rt {

// Tries the session bus first and falls back to the lock only when that claim stays Unchecked.
InstanceClaim claim_instance(const InstanceOptions& options) {
    InstanceClaim bus = claim_bus_instance(options);
    if (bus.outcome != InstanceClaim::Outcome::Unchecked) return bus;
    return claim_lock_instance(options);
}

}  // namespace osp::rt
