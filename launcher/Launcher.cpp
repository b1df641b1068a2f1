#include "Launcher.h"

#include "AppLibrary.h"
#include "Device.h"
#include "Options.h"
#include "Script.h"
#include "ScriptRunner.h"

#include "battery/BatterySource.h"
#include "display/Display.h"
#include "lifecycle/Session.h"

#include <signal.h>
#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

namespace osp::launcher {
namespace {

void on_quit_signal(int) {
    osp::rt::request_quit_current();
}

// SIGINT and SIGTERM end the application as its own exit would. A second
// signal takes the default action, in case the application no longer listens.
void install_quit_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool is_dir(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

int Launcher::fail(const std::string& message) const {
    std::cerr << program() << ": " << message << std::endl;
    return 2;
}

int Launcher::run(const std::vector<std::string>& args) {
    const bool ospRun = flavour_ == Flavour::OspRun;
    Options o;
    std::string error;
    if (!parse_options(args, ospRun, o, error))
        return fail(error);
    if (o.help) {
        std::cout << usage(program(), ospRun);
        return 0;
    }
    if (o.version) {
        std::cout << program() << " " << OSP_VERSION << "\n";
        return 0;
    }

    // The library and the folders that default to its neighbourhood.
    std::string libraryPath, defaultRes, appName;
    if (ospRun) {
        if (o.library.empty())
            return fail("no application library given (usage: osp-run [OPTIONS] APP.so [-- ARGS...])");
        libraryPath = o.library;
        defaultRes = parent_dir(o.library) + "/Res";
        appName = app_name_of(o.library);
        if (appName.empty())
            return fail("cannot name the application after '" + o.library + "'; use --data=DIR");
    } else {
        auto where = locate_zelvora(executable_dir(), error);
        if (!where)
            return fail(error);
        libraryPath = where->library;
        defaultRes = where->resDir;
        appName = "zelvora";
    }

    const bool scripted = !o.scriptFile.empty();
    const bool shot = !o.screenshotFile.empty();
    if (scripted && shot)
        return fail("--script and --screenshot cannot be combined (a script can take screenshots itself)");
    if ((scripted || shot) && o.display != DisplayMode::Auto && o.display != DisplayMode::Headless)
        return fail(std::string(scripted ? "--script" : "--screenshot") + " runs headless; drop --display");

    std::vector<ScriptCommand> commands;
    if (scripted) {
        std::ifstream in(o.scriptFile, std::ios::binary);
        if (!in)
            return fail("cannot read script " + o.scriptFile);
        std::ostringstream text;
        text << in.rdbuf();
        ScriptParse parsed = parse_script(text.str());
        if (!parsed.ok)
            return fail(o.scriptFile + ":" + std::to_string(parsed.errorLine) + ": " + parsed.error);
        commands = std::move(parsed.commands);
    }

    if (!o.resDir.empty() && !is_dir(o.resDir))
        return fail("--res: no such folder " + o.resDir);
    std::string dataDir = o.dataDir.empty() ? default_data_dir(appName) : o.dataDir;
    if (dataDir.empty())
        return fail("cannot find a configuration folder (no HOME); use --data=DIR");

    BatteryChoice battery = choose_battery(o, scripted);
    if (!battery.error.empty())
        return fail(battery.error);

    auto library = AppLibrary::open(libraryPath, error);
    if (!library)
        return fail(error);
    // The screen last: a terminal view takes the terminal over from here on.
    DisplaySettings screen;
    screen.title = appName;
    if (!screen.title.empty())
        screen.title[0] = char(std::toupper(static_cast<unsigned char>(screen.title[0])));
    screen.scale = o.scale;
    screen.headlessWatched = scripted || shot;
    screen.simulatedBattery = battery.simulated;
    DisplayChoice display = choose_display((scripted || shot) ? DisplayMode::Headless : o.display, screen);
    if (!display.error.empty())
        return fail(display.error);
    if (!battery.note.empty())
        std::cerr << program() << ": " << battery.note << std::endl;

    // Everything checked: build the device and start.
    osp::rt::DeviceConfig device;
    device.resDir = o.resDir.empty() ? defaultRes : o.resDir;
    device.dataDir = dataDir;
    device.virtualClock = scripted || shot;
    device.battery = std::move(battery.battery);
    device.simulated = battery.simulated;
    device.display = std::move(display.display);

    int driverFailure = 0;
    std::unique_ptr<ScriptRunner> runner;
    if (scripted) {
        runner = std::make_unique<ScriptRunner>(program(), o.scriptFile, std::move(commands));
        device.driver = [&runner, &driverFailure](osp::rt::Session& s) {
            runner->run(s);
            if (runner->failed())
                driverFailure = 1;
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
    for (std::string& a : appArgv)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int code = library->entry()(int(appArgv.size()), argv.data());
    return driverFailure ? driverFailure : code;
}

} // namespace osp::launcher
