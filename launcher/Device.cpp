// SPDX-License-Identifier: MIT
#include "Device.h"

#include "DisplayProbe.h"
#include "base/Translate.h"

#include "battery/BatterySource.h"
#include "battery/PowerSupplySource.h"
#include "display/Backends.h"
#include "display/Display.h"
#include "display/headless/HeadlessDisplay.h"
#include "services/Services.h"
#include "services/history/ChargeLimit.h"
#include "services/history/HistoryGraph.h"
#include "services/history/HistoryService.h"

#include <unistd.h>

#include <cctype>
#include <ctime>

namespace osp::launcher {

namespace {

// The window, opened once: SDL brought up to look and then again to open
// sometimes fails the second time. The bounded probe first: SDL's own would
// wait forever on a silent server.
std::unique_ptr<osp::rt::Display> open_window(const DisplaySettings& settings, std::string& why) {
    osp::rt::WindowOptions w;
    w.title = settings.title;
    w.scale = settings.scale;
    w.simulatedBattery = settings.simulatedBattery;
    w.icon = settings.icon;
    if (!named_display_servers_answer(&why, settings.probeMs)) return nullptr;
    return settings.trayStart ? osp::rt::make_window_display_when_shown(w, &why)
                              : osp::rt::make_window_display(w, &why);
}

}  // namespace

DisplayChoice choose_display(DisplayMode mode, const DisplaySettings& settings) {
    DisplayChoice c;
    switch (mode) {
    case DisplayMode::Auto: {
        // A window when a display server is named and opens one, else the
        // terminal view when there is a terminal to draw in, else headless.
        // A named server that gives no window is said, not passed over.
        std::string windowWhy;
        if (osp::rt::window_display_named()) {
            c.display = open_window(settings, windowWhy);
            c.whenShown = c.display && settings.trayStart;
            if (c.display) return c;
        }
        const bool terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
        // Said before the terminal view takes the terminal over.
        if (!windowWhy.empty() && settings.tell)
            settings.tell("cannot open a window: " + windowWhy + "; going on " +
                          (terminal ? "in the terminal (or headless)" : "headless"));
        if (terminal) {
            DisplayChoice t = choose_display(DisplayMode::Terminal, settings);
            if (t.error.empty()) return t;
        }
        return choose_display(DisplayMode::Headless, settings);
    }
    case DisplayMode::Window: {
        std::string why;
        c.display = open_window(settings, why);
        c.whenShown = c.display && settings.trayStart;
        if (!c.display) c.error = "cannot open a window: " + why + "; use --display=terminal or headless";
        break;
    }
    case DisplayMode::Terminal: {
        osp::rt::TerminalOptions t;
        t.simulatedBattery = settings.simulatedBattery;
        std::string why;
        c.display = osp::rt::make_terminal_display(t, &why);
        // The terminal's own reason may already name the way out.
        if (!c.display)
            c.error = "cannot use the terminal: " + why +
                      (why.find("--display=headless") == std::string::npos ? "; use --display=headless" : "");
        break;
    }
    case DisplayMode::Headless:
        // Frames nobody reads are not drawn.
        c.display = std::make_unique<osp::rt::HeadlessDisplay>(settings.headlessWatched);
        break;
    }
    return c;
}

BatteryChoice choose_battery(const Options& o, bool forceSimulated, const std::string& powerSupplyRoot) {
    BatteryChoice c;
    bool simulatedState = o.level.has_value() || o.charging;
    auto simulated = [&] {
        auto sim = std::make_unique<osp::rt::SimulatedBattery>(o.level.value_or(50), o.charging);
        c.simulated = sim.get();
        c.battery = std::move(sim);
    };
    if (forceSimulated) {
        if (o.battery == BatteryMode::System)
            c.error = "--battery=system cannot be used with --script (scripts run on the simulated battery)";
        else
            simulated();
        return c;
    }
    switch (o.battery) {
    case BatteryMode::Sim: simulated(); break;
    case BatteryMode::System:
        if (simulatedState)
            c.error = "--level and --charging set the simulated battery; they cannot be used with --battery=system";
        else if (!osp::rt::power_supply_has_battery(powerSupplyRoot))
            c.error = "this machine has no battery (nothing in " + powerSupplyRoot + "); use --battery=sim";
        else
            c.battery = osp::rt::make_power_supply_source(powerSupplyRoot);
        break;
    case BatteryMode::Auto:
        // Asking for a starting level or charger means a simulated battery.
        if (!simulatedState && osp::rt::power_supply_has_battery(powerSupplyRoot)) {
            c.battery = osp::rt::make_power_supply_source(powerSupplyRoot);
        } else {
            if (!simulatedState) c.note = osp::rt::tr("no system battery found; using a simulated one");
            simulated();
        }
        break;
    }
    return c;
}

ServiceChoice choose_services(const Options& o, const osp::rt::BatterySource& battery, const std::string& program,
                              const std::string& title) {
    ServiceChoice c;
    std::string why;
    // The real time left, averaged over the runtime's readings: for the
    // services, the history and the indicator bar, so also without a bus.
    if (!battery.simulated()) c.power = std::make_unique<osp::rt::power::PowerTracker>();
    // One connection for both; each service works (or says why not) alone.
    std::shared_ptr<osp::rt::SessionBus> bus = osp::rt::open_session_bus(program, &why);
    if (!bus) c.note = why + osp::rt::tr("; no tray icon and no battery notifications");
    if (bus) {
        osp::rt::TrayOptions t;
        t.program = program;
        t.id = program;
        t.title = title;
        t.low = o.low;
        t.critical = o.critical;
        if (auto tray = osp::rt::make_tray_icon(bus, t)) {
            c.services.push_back(std::move(tray));
            c.tray = true;
        }
    }
    osp::rt::WarningOptions w;
    w.program = program;
    w.appName = title;
    w.low = o.low;
    w.critical = o.critical;
    w.criticalCommand = osp::rt::split_command(o.criticalCommand);
    if (bus || !w.criticalCommand.empty())
        if (auto warnings = osp::rt::make_battery_warnings(bus, w)) c.services.push_back(std::move(warnings));
    // Battery history: the log of the machine's battery.
    if (c.power) {
        osp::rt::history::HistoryOptions h;
        h.program = program;
        h.dir = osp::rt::history::default_history_dir(program);
        if (h.dir.empty())
            c.note += std::string(c.note.empty() ? "" : "; ") + "no home folder, so no battery history";
        else {
            c.services.push_back(std::make_unique<osp::rt::history::HistoryService>(*c.power, h));
            c.historyPicture = [dir = h.dir](std::int64_t seconds, int width, int height) {
                return osp::rt::history::history_picture(dir, seconds, std::time(nullptr), width, height);
            };
            c.historyHealth = [dir = h.dir] {
                const osp::rt::history::Health health = osp::rt::history::history_health(dir);
                return osp::rt::HistoryOverlay::Health{health.today, health.perMonth, health.cycles};
            };
        }
    }
    if (o.fullAt) {
        osp::rt::history::ReminderOptions r;
        r.program = program;
        r.appName = title;
        r.fullAt = *o.fullAt;
        if (auto reminder = osp::rt::history::make_charge_limit_reminder(bus, r))
            c.services.push_back(std::move(reminder));
    }
    // End of battery history.
    return c;
}

}  // namespace osp::launcher
