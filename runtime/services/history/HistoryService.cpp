#include "services/history/HistoryService.h"

#include "battery/PowerSupplyAttribute.h"
#include "battery/PowerSupplySource.h"
#include "services/power/PowerTracker.h"

#include <cstdio>
#include <ctime>

namespace osp::rt::history {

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
        // The level as the summary made it (capacity, else the energy ratio).
        s.level = -1;
        for (const power::BatterySummary& bs : summary.batteries)
            if (bs.name == b.name) s.level = bs.level;
        if (s.level < 0) continue;
        out.emplace_back(b.name, std::move(s));
    }
    return out;
}

void add_extras(const std::string& root, const std::string& battery, Sample& s) {
    using Read = PowerSupplyAttribute::Read;
    long cycles = 0;
    // Drivers that do not count say 0 or -1: no count then.
    if (PowerSupplyAttribute::number_at(root + "/" + battery + "/cycle_count", cycles) == Read::Ok && cycles > 0)
        s.cycles = int(cycles);
    for (const std::string& name : PowerSupplySource::scan(root).entries) {
        const std::string dir = root + "/" + name + "/";
        std::string scope, type;
        long level = 0;
        if (PowerSupplyAttribute::word_at(dir + "scope", scope) == Read::Ok && scope == "Device" &&
            PowerSupplyAttribute::word_at(dir + "type", type) == Read::Ok && type == "Battery" &&
            PowerSupplyAttribute::number_at(dir + "capacity", level) == Read::Ok && level >= 0 && level <= 100) {
            std::string model;
            // The model name says "mouse" better than hidpp_battery_3 does.
            if (PowerSupplyAttribute::word_at(dir + "model_name", model) != Read::Ok || model.empty()) model = name;
            s.peripherals.emplace_back(model, int(level));
        }
    }
}

HistoryService::HistoryService(const power::PowerTracker& tracker, HistoryOptions options)
    : tracker_(tracker), options_(std::move(options)) {
    if (!options_.clock) options_.clock = [] { return std::int64_t(std::time(nullptr)); };
}

HistoryService::~HistoryService() = default;

void HistoryService::start(EventLoop&, ServiceHost&) {
    std::string why;
    writer_ = HistoryWriter::open(options_.dir, options_.program, &why, options_.thin);
    if (!writer_) std::fprintf(stderr, "%s: %s\n", options_.program.c_str(), why.c_str());
}

void HistoryService::stop() { writer_.reset(); }

void HistoryService::reading(const power::PowerSummary& state) {
    if (!writer_) return;
    const std::int64_t now = options_.clock();
    for (auto& [name, s] : samples_of(tracker_.last_reading(), state, now)) {
        auto last = last_.find(name);
        const bool due = last == last_.end() || last->second.level != s.level || last->second.state != s.state ||
                         now - last->second.time >= kEverySeconds || now < last->second.time;
        if (!due) continue;
        add_extras(tracker_.root(), name, s);
        writer_->append(name, s);
        last_[name] = std::move(s);
    }
}

}  // namespace osp::rt::history
