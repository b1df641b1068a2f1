// SPDX-License-Identifier: MIT
// The battery history as a platform service: takes each reading the
// runtime hands its services and appends a sample to each battery's log
// when the level or the state changed, or ten minutes went by. It has no
// timer of its own: the readings come on the refreshes that happen anyway.
#pragma once

#include "services/Service.h"
#include "services/history/HistoryLog.h"
#include "services/power/ChargeCurve.h"
#include "services/power/PowerReading.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace osp::rt::power {
class PowerTracker;
}

namespace osp::rt::history {

struct HistoryOptions {
    std::string program = "osp";  // for messages on stderr
    std::string dir;              // the state folder the logs go in
    ThinPolicy thin;
    // Seconds since the epoch; the system's clock when not given.
    std::function<std::int64_t()> clock;
};

// What one reading gives each battery's log (its cycle count and the
// peripherals' levels with it): the adapter from the power readings to
// samples, and the one place that knows their types.
std::vector<std::pair<std::string, Sample>> samples_of(const power::PowerReading& reading,
                                                       const power::PowerSummary& summary, std::int64_t time);
// The charge curve a battery's past charges teach, from its samples in time
// order: a charge is the charging samples with a rate, ended by any other
// state or by a gap longer than kChargeGapSeconds (the instance was not
// running: what came between is not known).
power::ChargeCurve learn_charge_curve(const std::vector<Sample>& samples);
constexpr std::int64_t kChargeGapSeconds = 3600;

class HistoryService : public Service {
public:
    static constexpr std::int64_t kEverySeconds = 600;
    // How far back the charges that teach the curve go: a battery's taper
    // moves as it wears, so the recent ones speak for it.
    static constexpr std::int64_t kCurveSeconds = 60 * 86400;

    // tracker: the runtime's, which outlives the service; at start it is
    // taught each logged battery's charge curve.
    HistoryService(power::PowerTracker& tracker, HistoryOptions options);
    ~HistoryService() override;

    void start(EventLoop& loop, ServiceHost& host) override;
    void battery(const power::PowerSummary&) override {}
    void reading(const power::PowerSummary& state) override;
    // A battery's ten minutes are up.
    bool wants_reading() const override { return writer_ && !last_.empty() && options_.clock() >= dueAt_; }
    void stop() override;

    // Null while another instance writes (or before start).
    const HistoryWriter* writer() const { return writer_.get(); }

private:
    power::PowerTracker& tracker_;
    HistoryOptions options_;
    std::unique_ptr<HistoryWriter> writer_;
    ServiceHost* host_ = nullptr;         // told of each sample logged
    std::map<std::string, Sample> last_;  // the last sample written, per battery
    std::int64_t dueAt_ = 0;              // the first of their ten minutes to end
};

}  // namespace osp::rt::history
