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
bool number(const PowerSupplyAttribute& file, std::optional<long>& out)
{
    long value = 0;
    const Read r = file.number(value);
    if (r == Read::Ok)
        out = value;
    return r != Read::Bad;
}

} // namespace

// What one walk of the folder found, each value file opened once.
struct PowerTracker::Files {
    struct Battery {
        std::string name;
        PowerSupplyAttribute status, capacity, energyNow, chargeNow, energyFull, energyFullDesign, chargeFull,
            chargeFullDesign, powerNow, currentNow, voltageNow;
    };
    bool ok = false;
    std::vector<PowerSupplyAttribute> online;  // of each charger
    std::vector<Battery> batteries;

    static Files walk(const std::string& root);
    PowerReading read() const;
};

PowerTracker::Files PowerTracker::Files::walk(const std::string& root)
{
    Files files;
    const PowerSupplySource::Scan found = PowerSupplySource::scan(root);
    files.ok = found.ok;
    if (!found.ok)
        return files;
    for (const std::string& name : found.chargers)
        files.online.push_back(PowerSupplyAttribute::find(root + "/" + name + "/online"));
    for (const std::string& name : found.batteries) {
        const std::string dir = root + "/" + name + "/";
        auto at = [&](const char* file) { return PowerSupplyAttribute::find(dir + file); };
        files.batteries.push_back({name, at("status"), at("capacity"), at("energy_now"), at("charge_now"),
                                   at("energy_full"), at("energy_full_design"), at("charge_full"),
                                   at("charge_full_design"), at("power_now"), at("current_now"),
                                   at("voltage_now")});
    }
    return files;
}

PowerReading PowerTracker::Files::read() const
{
    PowerReading reading;
    if (!ok)
        return reading;
    bool good = true;
    for (const PowerSupplyAttribute& file : online) {
        std::optional<long> value;
        good = number(file, value) && good;
        // 1 is a fixed supply, 2 a programmable one (USB PD): both feed us.
        reading.chargerOnline = reading.chargerOnline || (value && *value > 0);
    }
    for (const Battery& f : batteries) {
        BatteryReading b;
        b.name = f.name;
        std::string status;
        const Read rs = f.status.word(status);
        if (rs == Read::Bad)
            good = false;
        b.state = rs == Read::Ok ? state_of(status) : PowerState::Unknown;
        good = number(f.capacity, b.capacity) && good;
        good = number(f.energyNow, b.now) && good;
        b.energy = b.now.has_value();
        if (!b.energy)
            good = number(f.chargeNow, b.now) && good;
        good = number(b.energy ? f.energyFull : f.chargeFull, b.full) && good;
        good = number(b.energy ? f.energyFullDesign : f.chargeFullDesign, b.design) && good;
        good = number(b.energy ? f.powerNow : f.currentNow, b.rate) && good;
        good = number(f.voltageNow, b.voltage) && good;
        // Some drivers sign the rate by its direction; the status says that.
        if (b.rate)
            *b.rate = std::labs(*b.rate);
        reading.batteries.push_back(std::move(b));
    }
    reading.ok = good;
    return reading;
}

PowerReading read_power_supply(const std::string& root)
{
    return PowerTracker::Files::walk(root).read();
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

PowerTracker::PowerTracker(std::string root, const PowerSupplySource* follow)
    : root_(std::move(root)), follow_(follow)
{
    // Until a history teaches a battery its own, every charge tapers as most do.
    estimator_.use_charge_curve(ChargeCurve::standard());
}

PowerTracker::~PowerTracker() = default;

const PowerSummary& PowerTracker::sample(std::int64_t nowMs)
{
    const bool walk = !files_ || !follow_ || follow_->walks() != followedWalks_;
    auto rewalk = [this] {
        files_ = std::make_unique<Files>(Files::walk(root_));
        followedWalks_ = follow_ ? follow_->walks() : -1;
        ++walks_;
    };
    if (walk)
        rewalk();
    PowerReading reading = files_->read();
    // Kept files that fail may be of a supply that went: the folder again, once.
    if (!reading.ok && !walk) {
        rewalk();
        reading = files_->read();
    }
    last_ = estimator_.update(reading, nowMs);
    return last_;
}

std::unique_ptr<PowerTracker> tracker_for(const BatterySource& source)
{
    if (const auto* supply = dynamic_cast<const PowerSupplySource*>(&source))
        return std::make_unique<PowerTracker>(supply->root(), supply);
    return nullptr;
}

} // namespace osp::rt::power
