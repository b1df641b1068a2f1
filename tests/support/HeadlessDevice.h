// SPDX-License-Identifier: MIT
// The device most tests run on: the headless display (its frames read), a
// simulated battery and the virtual clock, with the folders given. A test
// that needs another part replaces it in the returned configuration.
#pragma once

#include "display/headless/HeadlessDisplay.h"
#include "lifecycle/Session.h"

#include <memory>
#include <string>

namespace osp::test {

inline osp::rt::DeviceConfig headless_device(const std::string& dataDir, const std::string& resDir, int level = 50,
                                             bool charging = false) {
    osp::rt::DeviceConfig cfg;
    cfg.virtualClock = true;
    cfg.dataDir = dataDir;
    cfg.resDir = resDir;
    cfg.use_simulated_battery(level, charging);
    cfg.display = std::make_unique<osp::rt::HeadlessDisplay>();
    return cfg;
}

}  // namespace osp::test
