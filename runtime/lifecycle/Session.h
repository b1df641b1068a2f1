// SPDX-License-Identifier: MIT
// A running application on this device: what Application::Execute drives,
// and what the launcher's scripts and the in-process tests drive directly.
#pragma once

#include "services/Service.h"
#include "services/power/PowerTracker.h"
#include "battery/BatterySource.h"
#include "display/Display.h"
#include "draw/Pixmap.h"
#include "memory/MemoryPressure.h"
#include "screen/HistoryOverlay.h"

#include <osp/App.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace osp::rt {

class Session;
class Runtime;

// What the runtime is built from. The launcher (or a test) picks every part;
// the runtime picks none.
struct DeviceConfig {
    std::string resDir;   // what "/Res/" maps to
    std::string dataDir;  // where registry.ini lives
    bool virtualClock = false;
    std::unique_ptr<BatterySource> battery;  // required
    std::unique_ptr<Display> display;        // required
    std::unique_ptr<MemoryPressure> memory;  // null: no low-memory reports
    // The battery when it is the simulated one (scripts and keys set it).
    SimulatedBattery* simulated = nullptr;
    // --tray: the window starts hidden and the tray icon shows it.
    bool tray = false;
    // Tray icon, battery warnings: started with the runtime, handed every
    // battery reading, stopped first at the end.
    std::vector<std::unique_ptr<Service>> services;
    // The state and time left the services show (a power_supply battery);
    // null: the level and charger alone.
    std::unique_ptr<power::PowerTracker> power;
    // The machine's battery history as a picture of the last seconds, for
    // the history screen (key H); null: no history screen.
    std::function<Pixmap(std::int64_t seconds, int width, int height)> historyPicture;
    // The battery's health for the history screen's line; null: none shown.
    HistoryOverlay::HealthOf historyHealth;
    // Run by Execute once the application has initialised and every event due
    // at time 0 has run; the application is ended when it returns. Without a
    // driver, Execute runs until the application ends itself.
    std::function<void(Session&)> driver;

    // Makes the battery a simulated one and returns it.
    SimulatedBattery& use_simulated_battery(int level = 50, bool charging = false);
};

// Taken by the next Application::Execute, which fails without one.
void set_device(DeviceConfig config);
// The configuration set_device gave (or the default), taken once.
DeviceConfig take_device();

// Async-signal-safe: asks the running application to end as its own exit
// would (for SIGINT and SIGTERM handlers). Asked before a session starts, it
// ends that session as soon as its application has initialised.
void request_quit_current();

class Session {
public:
    // Creates the application with the factory and runs OnAppInitializing and
    // every event due now. Null when an application is already running or
    // the factory gave none; why says what failed.
    static std::unique_ptr<Session> start(DeviceConfig config, Osp::App::ApplicationInstanceFactory factory,
                                          const Osp::Base::Collection::IList* args, std::string* why = nullptr);
    ~Session();

    bool running() const;
    // A quit was requested (request_quit_current) and has not ended a session yet.
    bool quit_requested() const;
    std::int64_t now_ms() const;

    // Virtual clock: moves time forward by ms, running every timer and event
    // that falls due, in order. On the real clock: runs the loop for ms.
    void advance(std::int64_t ms);
    // Real clock: runs until the application ends or quit is requested.
    void run();
    // Async-signal-safe: ends the application as its own exit would.
    void request_quit();

    // The simulated battery (null for any other source).
    SimulatedBattery* simulated_battery();
    void set_battery_level(int level);
    void set_charger(bool on);

    // Input as a user gives it; each returns once its effects have all run.
    void press_softkey(int index);
    void tap(int x, int y);
    void scroll(int x, int y, int dy);
    // A key, as a display hands it to the screen.
    void key(const KeyInput& key);

    // The screen description, one line of JSON.
    std::string describe() const;
    const Pixmap& screen() const;
    bool screenshot(const std::string& path, std::string* why = nullptr) const;

    // Ends the application if it is still running, disposes of everything and
    // returns the result that Execute gives.
    Osp::Base::result finish();

    Runtime& runtime() { return *rt_; }

private:
    explicit Session(std::unique_ptr<Runtime> rt);
    std::unique_ptr<Runtime> rt_;
    bool finished_ = false;
    Osp::Base::result result_ = 0;
};

}  // namespace osp::rt
