// SPDX-License-Identifier: MIT
// The screen description: one line of JSON naming the current form, each
// form's title, softkeys, last picture, lists, check buttons, the pending
// timers and, while one is shown, the system's notice.
#pragma once

#include "battery/BatterySource.h"

#include <osp/Controls.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace osp::rt {

// What the description is made of, as the runtime sees it now.
struct ScreenState {
    std::int64_t now = 0;
    bool running = false;
    const Osp::Ui::Controls::Frame* frame = nullptr;
    const Osp::Ui::Controls::Form* current = nullptr;
    BatterySnapshot battery;
    bool simulated = false;            // the battery is a made-up one
    std::vector<std::int64_t> timers;  // the application's deadlines, ascending
    std::string notice;                // the system's notice, empty when none
    // The screen the platform shows over the application's ("history"),
    // empty when none, and the range it shows ("24h", "7d", "30d").
    std::string overlay, overlayRange;
    // The history screen's health line and its parts, each only when known.
    struct OverlayHealth {
        std::string line;
        std::optional<double> today, perMonth;
        std::optional<int> cycles;
    } overlayHealth;
};

std::string describe_screen(const ScreenState& state);

}  // namespace osp::rt
