// SPDX-License-Identifier: MIT
#include "services/history/HistoryService.h"

#include "services/ServiceHost.h"
#include "services/power/PowerTracker.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>
#include <ctime>

namespace osp::rt::history {

// Turns power readings into log samples, and logged samples back into charge curves. At start the
// service reads the recent samples of the batteries found in the log folder, teaches the tracker
// the curves they give, and then opens the writer. After that a reading is split into samples per
// battery, and those that are due are appended and kept in last_, from which dueAt_ is worked out.
// While there is no writer, readings are ignored.
std::vector<std::pair<std::string, Sample>> samples_of(const power::PowerReading& reading,
                                                       const power::PowerSummary& summary, std::int64_t time) {
    std::vector<std::pair<std::string, Sample>> out;
    if (!summary.present) return out;
    for (const power::BatteryReading& b : reading.batteries) {
        Sample s;
        s.time = time;
        s.state = b.state;
        s.energy = b.energy;
        s.now = b.now;
        s.full = b.full;
        s.design = b.design;
        s.rate = b.rate;
        if (b.cycleCount && *b.cycleCount > 0) s.cycles = int(*b.cycleCount);  // 0 or -1: the driver does not count
        // The peripherals belong to no battery in particular, so each battery's sample carries the
        // same list. A device without a percentage is left out.
        for (const power::BatteryReading& d : reading.devices)
            if (std::optional<double> level = power::battery_percent(d))
                s.peripherals.emplace_back(d.model.empty() ? d.name : d.model, int(std::lround(*level)));
        // The level as the summary made it (capacity, else the energy ratio).
        s.level = -1;
        for (const power::BatterySummary& bs : summary.batteries)
            if (bs.name == b.name) s.level = bs.level;
        // Still -1 when the summary does not list this battery by name: without a level there is
        // no sample.
        if (s.level < 0) continue;
        out.emplace_back(b.name, std::move(s));
    }
    return out;
}

power::ChargeCurve learn_charge_curve(const std::vector<Sample>& samples) {
    power::ChargeCurveLearner learner;
    std::int64_t last = 0;
    bool inCharge = false;
    for (const Sample& s : samples) {
        const bool charging = s.charging() && s.rate && *s.rate > 0;
        // The gap is measured from the sample before, and the limit itself still joins: after one
        // at 1000 a charging sample at 4600 continues the charge, one at 4601 ends it and begins
        // the next.
        if (inCharge && (!charging || s.time - last > kChargeGapSeconds)) {
            learner.end_charge();
            inCharge = false;
        }
        if (charging) {
            learner.add({double(s.level), double(*s.rate)});
            inCharge = true;
        }
        last = s.time;
    }
    // A charge still going when the log ends is left out: it may yet taper.
    return learner.curve();
}

HistoryService::HistoryService(power::PowerTracker& tracker, HistoryOptions options)
    : tracker_(tracker), options_(std::move(options)) {
    if (!options_.clock) options_.clock = [] { return std::int64_t(std::time(nullptr)); };
}

HistoryService::~HistoryService() = default;

void HistoryService::start(EventLoop&, ServiceHost& host) {
    host_ = &host;
    // Reading needs no lock: a second instance learns the curves as well.
    const std::int64_t since = options_.clock() - kCurveSeconds;
    for (const std::string& battery : history_batteries(options_.dir)) {
        const HistoryRead past = load_samples(options_.dir, battery, since);
        const power::ChargeCurve curve = learn_charge_curve(past.samples);
        // A curve equal to the standard one teaches nothing, so the tracker is not called for it.
        if (curve != power::ChargeCurve::standard()) tracker_.use_charge_curve(battery, curve);
    }
    std::string why;
    writer_ = HistoryWriter::open(options_.dir, options_.program, &why, options_.thin);
    if (!writer_) std::fprintf(stderr, "%s: %s\n", options_.program.c_str(), why.c_str());
}

void HistoryService::stop() {
    writer_.reset();
    host_ = nullptr;
}

void HistoryService::reading(const power::PowerSummary& state) {
    if (!writer_) return;
    const power::PowerReading& reading = tracker_.last_reading();
    if (!reading.ok) return;
    const std::int64_t now = options_.clock();
    bool logged = false;
    for (auto& [name, s] : samples_of(reading, state, now)) {
        auto last = last_.find(name);
        // Due when the battery is new, its level or state changed, or the time is up: 80 % at 1000
        // and unchanged is skipped at 1599 and logged at 1600. A clock set back is due at once,
        // else the log would stay silent until the old time came round again.
        const bool due = last == last_.end() || last->second.level != s.level || last->second.state != s.state ||
                         now - last->second.time >= kEverySeconds || now < last->second.time;
        if (!due) continue;
        // The append stands before the ||, so it runs for the later batteries too once one was
        // logged.
        logged = writer_->append(name, s) || logged;
        // Moves s away, so it has to follow the append. It is kept whatever append returned, so
        // the next wait counts from here.
        last_[name] = std::move(s);
    }
    // The maximum lets the first real time win: batteries last kept at 1000 and 1300 make it 1600.
    dueAt_ = std::numeric_limits<std::int64_t>::max();
    for (const auto& [name, s] : last_) dueAt_ = std::min(dueAt_, s.time + kEverySeconds);
    if (logged && host_) host_->history_logged();
}

}  // namespace osp::rt::history
