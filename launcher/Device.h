// SPDX-License-Identifier: MIT
// Picking the device's parts from the options: display backend, battery
// source and folders. Each choice lives in one function so that new
// backends plug in here and nowhere else.
#pragma once

#include "AppLibrary.h"
#include "Options.h"

#include "battery/BatterySource.h"
#include "draw/Pixmap.h"
#include "services/Service.h"
#include "services/power/PowerTracker.h"
#include "registry/DataDir.h"
#include "screen/HistoryOverlay.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace osp::rt {
class BatterySource;
class Display;
}  // namespace osp::rt

namespace osp::launcher {

// A display, or a non-empty error: one line for stderr.
struct DisplayChoice {
    std::unique_ptr<osp::rt::Display> display;
    std::string error;
    bool whenShown = false;  // the window, made only once it is shown (trayStart)
};
struct DisplaySettings {
    std::string title;                                      // the window's title: the application's name
    double scale = 0;                                       // --scale
    osp::rt::SimulatedBattery* simulatedBattery = nullptr;  // the battery keys set it
    std::string icon;                                       // the window's icon (a PNG), "" for none
    bool headlessWatched = true;                            // a script or screenshot reads the headless frames
    int probeMs = 2000;                                     // how long a named display server may stay silent
    // --tray: a window is made only when it is first shown (the tray then
    // holds the icon, so it may never be); the server is still probed now.
    bool trayStart = false;
    // Told one line when auto could not open the window it tried, before it
    // goes on to the terminal or headless.
    std::function<void(const std::string&)> tell;
};
DisplayChoice choose_display(DisplayMode mode, const DisplaySettings& settings = {});

struct BatteryChoice {
    std::unique_ptr<osp::rt::BatterySource> battery;
    osp::rt::SimulatedBattery* simulated = nullptr;  // battery, when it is the simulated one
    std::string note;                                // one line for stderr when auto fell back to simulated
    std::string error;                               // one line for stderr; nothing may start
};
// forceSimulated: scripted runs always use the simulated battery.
BatteryChoice choose_battery(const Options& o, bool forceSimulated,
                             const std::string& powerSupplyRoot = osp::rt::power_supply_root());

// The platform services beside the screen: tray icon and battery
// warnings on the session bus. Empty for scripted and screenshot runs
// (virtual clock). note: one line for stderr when there is no bus.
struct ServiceChoice {
    std::vector<std::unique_ptr<osp::rt::Service>> services;
    std::unique_ptr<osp::rt::power::PowerTracker> power;  // for a power_supply battery
    // The history screen's graph, from the log in the state folder.
    std::function<osp::rt::Pixmap(std::int64_t seconds, int width, int height)> historyPicture;
    // Its health line, from the same log.
    osp::rt::HistoryOverlay::HealthOf historyHealth;
    std::string note;
    bool tray = false;  // a tray icon is among the services
};
ServiceChoice choose_services(const Options& o, const osp::rt::BatterySource& battery, const std::string& program,
                              const std::string& title);

// The runtime's rule for the registry's folder, named here as well because
// the launcher is where it is applied.
using osp::rt::default_data_dir;

}  // namespace osp::launcher
