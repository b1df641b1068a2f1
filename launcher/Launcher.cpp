// SPDX-License-Identifier: MIT
#include "Launcher.h"

#include "AppLibrary.h"
#include "base/Translate.h"
#include "Device.h"
#include "DisplayProbe.h"
#include "HistoryCommand.h"
#include "Options.h"
#include "Script.h"
#include "ScriptRunner.h"
#include "Settings.h"

#include "battery/BatterySource.h"
#include "display/Backends.h"
#include "display/Display.h"
#include "lifecycle/Session.h"
#include "services/Services.h"
#include "services/instance/SingleInstance.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace osp::launcher {
namespace {

volatile sig_atomic_t g_quitSignalled = 0;

void on_quit_signal(int sig) {
    if (g_quitSignalled) {
        // The application may no longer listen: end now, by this signal,
        // with the terminal given back first if the terminal view has it.
        osp::rt::restore_terminal_now();
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(sig, &dfl, nullptr);
        sigset_t self;
        sigemptyset(&self);
        sigaddset(&self, sig);
        sigprocmask(SIG_UNBLOCK, &self, nullptr);
        raise(sig);
        _exit(128 + sig);
    }
    g_quitSignalled = 1;
    osp::rt::request_quit_current();
}

// SIGINT and SIGTERM end the application as its own exit would. A second
// one, of either kind, ends the process at once.
void install_quit_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

// A window will show, or the tray will hold the screen: the runs that are
// one per session. Terminal and headless runs may be many.
bool wants_window(const Options& o) {
    if (o.tray || o.display == DisplayMode::Window) return true;
    return o.display == DisplayMode::Auto && osp::rt::window_display_named() &&
           named_display_servers_answer(nullptr, DisplaySettings{}.probeMs);
}

bool is_dir(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int Launcher::start(const Options& given) {
    const bool ospRun = flavour_ == Flavour::OspRun;
    Options o = given;  // the settings file joins it below
    std::string error;
    // Battery history: --history reads the log; no application, no display
    // (here rather than in the front: its graph is drawn with the runtime).
    if (std::optional<int> code = run_history_command(o, program())) return *code;

    // The library and the folders that default to its neighbourhood.
    std::string libraryPath, defaultRes, appName, icon;
    if (ospRun) {
        if (o.library.empty())
            return fail("no application library given (usage: osp-run [OPTIONS] APP.so [-- ARGS...])");
        libraryPath = o.library;
        defaultRes = parent_dir(o.library) + "/Res";
        appName = app_name_of(o.library);
        if (appName.empty()) return fail("cannot name the application after '" + o.library + "'; use --data=DIR");
    } else {
        auto where = locate_zelvora(executable_dir(), error);
        if (!where) return fail(error);
        libraryPath = where->library;
        defaultRes = where->resDir;
        icon = where->icon;
        appName = "zelvora";
    }

    const bool scripted = !o.scriptFile.empty();
    const bool shot = !o.screenshotFile.empty();
    if (scripted && shot)
        return fail("--script and --screenshot cannot be combined (a script can take screenshots itself)");
    if ((scripted || shot) && o.tray)
        return fail(std::string(scripted ? "--script" : "--screenshot") + " runs headless, with no tray; drop --tray");
    if ((scripted || shot) && o.display != DisplayMode::Auto && o.display != DisplayMode::Headless)
        return fail(std::string(scripted ? "--script" : "--screenshot") + " runs headless; drop --display");

    std::vector<ScriptCommand> commands;
    if (scripted) {
        std::string text, why;
        if (!read_script_file(o.scriptFile, text, why)) return fail("cannot read script " + o.scriptFile + ": " + why);
        ScriptParse parsed = parse_script(text);
        if (!parsed.ok) return fail(o.scriptFile + ":" + std::to_string(parsed.errorLine) + ": " + parsed.error);
        commands = std::move(parsed.commands);
    }

    if (!o.resDir.empty() && !is_dir(o.resDir)) return fail("--res: no such folder " + o.resDir);
    std::string dataDir = o.dataDir.empty() ? default_data_dir(appName) : o.dataDir;
    if (dataDir.empty()) return fail("cannot find a configuration folder (no HOME); use --data=DIR");
    // The settings file under what the command line gives; scripts and
    // screenshots run as their options say, whatever the user set.
    std::string settingsFrom;
    if (!scripted && !shot) {
        std::string note;
        const Settings settings = load_settings(settings_path(dataDir, appName), note);
        if (!note.empty()) std::cerr << program() << ": " << note << "; started without them" << std::endl;
        if (apply_settings(settings, o) > 0) settingsFrom = " (with the settings in " + settings.path + ")";
    }
    if (!check_options(o, error)) return fail(error + settingsFrom);

    // Said now, not first when the battery is critical; scripts and
    // screenshots run no services.
    if (!scripted && !shot && !o.criticalCommand.empty())
        if (std::string why = osp::rt::command_not_runnable(osp::rt::split_command(o.criticalCommand)[0]); !why.empty())
            return fail(osp::rt::format_text(osp::rt::tr("--critical-command cannot be run: %s"), why.c_str()));

    // One window or tray instance per session: a later start shows the
    // first one's window instead, before a window of its own appears.
    std::unique_ptr<osp::rt::Service> instance;
    if (!ospRun && !scripted && !shot && wants_window(o)) {
        osp::rt::InstanceOptions claimed;
        claimed.program = program();
        claimed.busName = "org.zelvora.Zelvora";
        claimed.fileName = "zelvora";
        if (const char* dir = std::getenv("XDG_RUNTIME_DIR")) claimed.runtimeDir = dir;
        osp::rt::InstanceClaim claim = osp::rt::claim_instance(claimed);
        if (claim.outcome == osp::rt::InstanceClaim::Outcome::Shown) {
            std::cout << program() << ": " << claim.message << std::endl;
            return output_written() ? 0 : 1;
        }
        if (claim.outcome == osp::rt::InstanceClaim::Outcome::NoAnswer) {
            std::cerr << program() << ": " << claim.message << std::endl;
            return 1;
        }
        instance = std::move(claim.service);
    }

    BatteryChoice battery = choose_battery(o, scripted);
    if (!battery.error.empty()) return fail(battery.error);

    auto library = AppLibrary::open(libraryPath, error);
    if (!library) return fail(error);
    // The screen last: a terminal view takes the terminal over from here on.
    DisplaySettings screen;
    screen.title = appName;
    if (!screen.title.empty()) screen.title[0] = char(std::toupper(static_cast<unsigned char>(screen.title[0])));
    screen.scale = o.scale;
    screen.headlessWatched = scripted || shot;
    screen.simulatedBattery = battery.simulated;
    screen.icon = icon;
    screen.tell = [this](const std::string& line) { std::cerr << program() << ": " << line << std::endl; };
    screen.trayStart = o.tray;
    const DisplayMode mode = (scripted || shot) ? DisplayMode::Headless : o.display;
    DisplayChoice display = choose_display(mode, screen);
    if (!display.error.empty()) return fail(display.error);
    if (!battery.note.empty()) std::cerr << program() << ": " << battery.note << std::endl;
    // Scripts and screenshots run on the virtual clock, without the desktop.
    ServiceChoice services;
    if (!scripted && !shot) {
        services = choose_services(o, *battery.battery, program(), screen.title);
        if (!services.note.empty()) std::cerr << program() << ": " << services.note << std::endl;
    }
    // In the tray with no tray icon at all: the window opens now, as any.
    if (display.whenShown && !services.tray) {
        screen.trayStart = false;
        display = choose_display(mode, screen);
        if (!display.error.empty()) return fail(display.error);
    }

    // Everything checked: build the device and start.
    osp::rt::DeviceConfig device;
    device.resDir = o.resDir.empty() ? defaultRes : o.resDir;
    device.dataDir = dataDir;
    device.virtualClock = scripted || shot;
    device.battery = std::move(battery.battery);
    device.simulated = battery.simulated;
    device.display = std::move(display.display);
    if (instance) services.services.push_back(std::move(instance));
    device.services = std::move(services.services);
    device.power = std::move(services.power);
    device.historyPicture = std::move(services.historyPicture);
    device.historyHealth = std::move(services.historyHealth);
    // Real runs hear of low memory; a scripted run on the virtual clock must
    // not depend on what the machine is doing. Without either source there
    // is simply no report, as on a phone that never runs short.
    if (!device.virtualClock) device.memory = osp::rt::open_memory_pressure(nullptr);
    device.tray = o.tray;

    int driverFailure = 0;
    std::unique_ptr<ScriptRunner> runner;
    if (scripted) {
        runner = std::make_unique<ScriptRunner>(program(), o.scriptFile, std::move(commands));
        device.driver = [&runner, &driverFailure](osp::rt::Session& s) {
            runner->run(s);
            if (runner->failed()) driverFailure = 1;
        };
    } else if (shot) {
        device.driver = [this, &o, &driverFailure](osp::rt::Session& s) {
            std::string why;
            if (!s.screenshot(o.screenshotFile, &why)) {
                std::cerr << program() << ": cannot write screenshot " << o.screenshotFile
                          << (why.empty() ? "" : ": " + why) << std::endl;
                driverFailure = 1;
            }
        };
    }
    osp::rt::set_device(std::move(device));
    install_quit_handlers();

    // OspMain sees the library's path as its program name.
    std::vector<std::string> appArgv{library->path()};
    appArgv.insert(appArgv.end(), o.appArgs.begin(), o.appArgs.end());
    std::vector<char*> argv;
    for (std::string& a : appArgv) argv.push_back(a.data());
    argv.push_back(nullptr);
    int code = library->entry()(int(appArgv.size()), argv.data());
    // The application was ended as by a closed window, but nobody closed it.
    if (osp::rt::display_lost()) return osp::rt::kExitDisplayLost;
    if (driverFailure) return driverFailure;
    // Dumps check their own writes; this catches what else went to stdout and was lost.
    return output_written() || code != 0 ? code : 1;
}

}  // namespace osp::launcher
