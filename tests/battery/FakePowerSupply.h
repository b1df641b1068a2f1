// SPDX-License-Identifier: MIT
// A /sys/class/power_supply look-alike in a temporary folder.
#pragma once

#include <map>
#include <string>

namespace osp::rt {
class BatterySource;
}

class FakePowerSupply {
public:
    using Files = std::map<std::string, std::string>;  // attribute -> content

    FakePowerSupply();
    ~FakePowerSupply();
    FakePowerSupply(const FakePowerSupply&) = delete;
    FakePowerSupply& operator=(const FakePowerSupply&) = delete;

    const std::string& root() const { return root_; }
    // Creates the supply folder (if needed) and writes each file.
    void add(const std::string& supply, const Files& files) const;
    void remove(const std::string& supply) const;
    // Puts a folder where the attribute file should be: opening works, read()
    // fails with EISDIR, as a broken attribute does (even for root).
    void break_file(const std::string& supply, const std::string& attribute) const;

private:
    std::string root_;
};

// What the event loop does when a source's descriptor is readable (a fake
// tree's watch: a supply or a file came or went): lets it know, now.
void deliver_events(osp::rt::BatterySource& source);
