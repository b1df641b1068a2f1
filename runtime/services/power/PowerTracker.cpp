#include "services/power/PowerTracker.h"

#include "battery/PowerSupplyAttribute.h"
#include "battery/PowerSupplySource.h"

#include <cstdlib>

namespace osp::rt::power {

namespace {

using Read = PowerSupplyAttribute::Read;

PowerState state_of(const std::string& status)
{
    if (status == "Charging")
        return PowerState::Charging;
    if (status == "Discharging")
        return PowerState::Discharging;
    if (status == "Not charging")
        return PowerState::NotCharging;
    if (status == "Full")
        return PowerState::Full;
    return PowerState::Unknown;
}

// A missing file leaves the value unset; false when a file is there but
// cannot be read or holds no number.
bool number(const std::string& path, std::optional<long>& out)
{
    long value = 0;
    const Read r = PowerSupplyAttribute::number_at(path, value);
    if (r == Read::Ok)
        out = value;
    return r != Read::Bad;
}

} // namespace

PowerReading read_power_supply(const std::string& root)
{
    PowerReading reading;
    const PowerSupplySource::Scan found = PowerSupplySource::scan(root);
    if (!found.ok)
        return reading;
    bool ok = true;
    for (const std::string& name : found.chargers) {
        std::optional<long> online;
        ok = number(root + "/" + name + "/online", online) && ok;
        // 1 is a fixed supply, 2 a programmable one (USB PD): both feed us.
        reading.chargerOnline = reading.chargerOnline || (online && *online > 0);
    }
    for (const std::string& name : found.batteries) {
        const std::string dir = root + "/" + name + "/";
        BatteryReading b;
        b.name = name;
        std::string status;
        const Read rs = PowerSupplyAttribute::word_at(dir + "status", status);
        if (rs == Read::Bad)
            ok = false;
        b.state = rs == Read::Ok ? state_of(status) : PowerState::Unknown;
        ok = number(dir + "capacity", b.capacity) && ok;
        ok = number(dir + "energy_now", b.now) && ok;
        b.energy = b.now.has_value();
        const char* unit = b.energy ? "energy" : "charge";
        if (!b.energy)
            ok = number(dir + "charge_now", b.now) && ok;
        ok = number(dir + unit + "_full", b.full) && ok;
        ok = number(dir + unit + "_full_design", b.design) && ok;
        ok = number(dir + (b.energy ? "power_now" : "current_now"), b.rate) && ok;
        ok = number(dir + "voltage_now", b.voltage) && ok;
        // Some drivers sign the rate by its direction; the status says that.
        if (b.rate)
            *b.rate = std::labs(*b.rate);
        reading.batteries.push_back(std::move(b));
    }
    reading.ok = ok;
    return reading;
}

PowerSummary read_power_summary(const std::string& root)
{
    return TimeLeftEstimator::instant(read_power_supply(root));
}

PowerSummary simulated_summary(int level, bool charging)
{
    PowerSummary s;
    s.present = true;
    s.level = level < 0 ? 0 : level > 100 ? 100 : level;
    s.charging = charging;
    s.state = charging ? PowerState::Charging : PowerState::Discharging;
    BatterySummary b;
    b.name = "simulated";
    b.level = s.level;
    b.state = s.state;
    s.batteries.push_back(b);
    return s;
}

const PowerSummary& PowerTracker::sample(std::int64_t nowMs)
{
    last_ = estimator_.update(read_power_supply(root_), nowMs);
    return last_;
}

std::unique_ptr<PowerTracker> tracker_for(const BatterySource& source)
{
    if (const auto* supply = dynamic_cast<const PowerSupplySource*>(&source))
        return std::make_unique<PowerTracker>(supply->root());
    return nullptr;
}

} // namespace osp::rt::power
