// When to warn: once per downward crossing of the low level and of the
// critical level while discharging; withdrawn when the charger comes.
// A level that wavers around a threshold warns once: a threshold is armed
// again only by the charger or by the level climbing kRearmAbove points
// above it. A fall straight past both warns only as critical.
#pragma once

#include "services/power/PowerSummary.h"

namespace osp::rt {

class WarningPolicy {
public:
    static constexpr int kRearmAbove = 2;

    // 0 turns a level off.
    WarningPolicy(int low, int critical) : low_(low), critical_(critical) {}

    struct Actions {
        bool low = false;
        bool critical = false;
        bool withdraw = false;  // the charger came after a warning
        bool operator==(const Actions&) const = default;
    };
    Actions update(const power::PowerSummary& state);

private:
    int low_, critical_;
    bool lowArmed_ = true, criticalArmed_ = true;
    bool warned_ = false;
};

} // namespace osp::rt
