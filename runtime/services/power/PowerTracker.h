// The power summary of a power_supply folder over time: reads the folder at
// each sample and feeds the time-left estimate. The owner decides when to
// sample (at each battery event, and every kSampleMs so that the average has
// readings to work with). Following the runtime's own source, the folder is
// walked only when the source walked it (a supply may have come or gone) or
// a reading failed, and each sample reads the value files kept open.
#pragma once

#include "services/power/PowerReading.h"
#include "services/power/PowerSummary.h"
#include "services/power/TimeLeftEstimator.h"

#include <cstdint>
#include <memory>
#include <string>

namespace osp::rt {
class BatterySource;
class PowerSupplySource;
}

namespace osp::rt::power {

// Reads every system battery of root (as PowerSupplySource counts them) and
// whether a charger is online.
PowerReading read_power_supply(const std::string& root);

// One reading of root, with the instantaneous rate (no history to average).
PowerSummary read_power_summary(const std::string& root);

// A simulated battery: its level and charger, no time left.
PowerSummary simulated_summary(int level, bool charging);

class PowerTracker {
public:
    static constexpr int kSampleMs = 30000;

    // follow, when given, is the source reading the same folder; it must
    // outlive the tracker. Without it every sample walks the folder.
    explicit PowerTracker(std::string root, const PowerSupplySource* follow = nullptr);
    ~PowerTracker();
    PowerTracker(const PowerTracker&) = delete;
    PowerTracker& operator=(const PowerTracker&) = delete;

    // Reads the folder now (nowMs on a monotonic clock) and returns the
    // summary; last() keeps it.
    const PowerSummary& sample(std::int64_t nowMs);
    const PowerSummary& last() const { return last_; }
    // The numbers of the last sample, as read (the history keeps them).
    const PowerReading& last_reading() const { return lastReading_; }
    const std::string& root() const { return root_; }

    // How often the folder was walked for the samples.
    int walks() const { return walks_; }

    struct Files;

private:
    std::string root_;
    const PowerSupplySource* follow_;
    std::unique_ptr<Files> files_;
    int followedWalks_ = -1;
    int walks_ = 0;
    TimeLeftEstimator estimator_;
    PowerSummary last_;
    PowerReading lastReading_;
};

// A tracker of the folder the runtime's battery source reads; null for a
// source that reads no folder (a simulated battery: simulated_summary).
std::unique_ptr<PowerTracker> tracker_for(const BatterySource& source);

} // namespace osp::rt::power
