// SPDX-License-Identifier: MIT
// Picked by the build when libudev is not there: no monitor can open, so
// the power_supply source polls.
#include "battery/PowerSupplyMonitor.h"

namespace osp::rt {

struct PowerSupplyMonitor::State {};

std::unique_ptr<PowerSupplyMonitor> PowerSupplyMonitor::open(std::string* why) {
    if (why) *why = "built without libudev";
    return nullptr;
}

PowerSupplyMonitor::PowerSupplyMonitor(std::unique_ptr<State> state) : state_(std::move(state)) {}
PowerSupplyMonitor::~PowerSupplyMonitor() = default;
int PowerSupplyMonitor::fd() const { return -1; }
int PowerSupplyMonitor::drain() { return 0; }
const char* PowerSupplyMonitor::source() const { return "none"; }

}  // namespace osp::rt
