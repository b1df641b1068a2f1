// SPDX-License-Identifier: MIT
// When to warn: once per downward crossing of the low level and of the
// critical level while discharging; withdrawn when the charger comes.
// A level that wavers around a threshold warns once: a threshold is armed
// again only by the charger or by the level climbing kRearmAbove points
// above it. A fall straight past both warns only as critical.
//
// The critical command runs at most once per fall below the critical level:
// a charger that flaps in and out re-arms it only once it stayed in for
// kChargerRearmMs, or the level climbed kRearmAbove points above critical.
#pragma once

#include "services/power/PowerSummary.h"

#include <cstdint>

namespace osp::rt {

class WarningPolicy {
public:
    static constexpr int kRearmAbove = 2;
    static constexpr std::int64_t kChargerRearmMs = 60000;

    // 0 turns a level off.
    WarningPolicy(int low, int critical) : low_(low), critical_(critical) {}

    struct Actions {
        bool low = false;
        bool critical = false;
        bool command = false;   // run the critical command (with a critical warning)
        bool withdraw = false;  // the charger came after a warning
        bool operator==(const Actions&) const = default;
    };
    // nowMs: the loop's clock, for how long the charger stayed in.
    Actions update(const power::PowerSummary& state, std::int64_t nowMs);

private:
    int low_, critical_;
    bool lowArmed_ = true, criticalArmed_ = true, commandArmed_ = true;
    bool warned_ = false;
    std::int64_t chargingSince_ = -1;  // -1: not charging
};

}  // namespace osp::rt
