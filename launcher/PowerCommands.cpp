// SPDX-License-Identifier: MIT
#include "PowerCommands.h"

#include "AppLibrary.h"
#include "Autostart.h"
#include "Device.h"
#include "Output.h"
#include "Settings.h"

#include "base/Translate.h"
#include "battery/BatterySource.h"
#include "battery/PowerSupplyValue.h"
#include "services/Services.h"
#include "services/statusline/StatusLine.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sys/stat.h>

namespace osp::launcher {
namespace {

// Carries out --status, --watch and --autostart without starting an application. run_power_command
// first refuses contradictory requests, then hands the battery commands to the status line code or
// writes or removes the autostart entry, saving the settings given with it beforehand. It returns
// an exit code, or nothing when no such command was asked for, which tells Launcher::run to go on
// to the launcher module. Results pass through a final flush, so that output which was lost turns
// into exit code 1.
osp::rt::statusline::Format format_of(StatusFormat f) {
    return f == StatusFormat::Json ? osp::rt::statusline::Format::Json : osp::rt::statusline::Format::Text;
}

// The options given beside the command that do nothing there (the
// application's, the tray's, the critical command), as "--tray, --scale".
// --low and --critical set the status output's class; --poll is --watch's;
// --autostart=on saves the settings file's options.
std::string idle_options(const Options& o, const std::string& command) {
    // True for --watch as well as --status; both take the warning levels.
    const bool status = command != "--autostart";
    const bool savesSettings = !status && o.autostart.value_or(false);
    std::vector<std::string> idle;
    // A repeated option is listed once: "--watch --tray --scale=2 --tray" gives "--tray, --scale".
    // poll is passed over because run_power_command has its own message for it.
    for (const auto& [name, value] : o.given)
        if ("--" + name != command && name != "poll" && name != "help" && name != "version" &&
            !(status && (name == "low" || name == "critical")) && !(savesSettings && is_setting(name)) &&
            std::find(idle.begin(), idle.end(), "--" + name) == idle.end())
            idle.push_back("--" + name);
    if (!o.appArgs.empty()) idle.push_back("the arguments after --");
    std::string text;
    for (const std::string& name : idle) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// --autostart=on's settings: the file's, then the ones given, checked
// together as a start would check them, then saved.
int save_given_settings(const Options& given, const char* program) {
    const std::string dir = default_data_dir("zelvora");
    if (dir.empty()) {
        std::cerr << program << ": cannot find a configuration folder (no HOME) for the settings" << std::endl;
        return 1;
    }
    const std::string path = settings_path(dir, "zelvora");
    std::string note, error;
    // merged exists only for the checks. With critical=15 in the file, --low=10 fails here
    // although it would pass against the defaults, and the message names the file since the
    // clashing value may be there. What is saved further down is only what was given.
    Options merged = given;
    apply_settings(load_settings(path, note), merged);
    if (!check_options(merged, error)) {
        std::cerr << program << ": " << error << " (with the settings in " << path << ")" << std::endl;
        return 2;
    }
    // Taking word [0] needs a command with at least one word, which apply ensures by refusing a
    // blank one.
    if (!merged.criticalCommand.empty())
        if (std::string why = osp::rt::command_not_runnable(osp::rt::split_command(merged.criticalCommand)[0]);
            !why.empty()) {
            std::cerr << program << ": "
                      << osp::rt::format_text(osp::rt::tr("--critical-command cannot be run: %s"), why.c_str())
                      << std::endl;
            return 2;
        }
    std::string message;
    // Reached only after both checks, so a refused combination leaves the settings file as it was.
    const bool ok = save_settings(path, given_settings(given), message);
    (ok ? std::cout : std::cerr) << program << ": " << message << std::endl;
    return ok ? 0 : 1;
}

}  // namespace

std::optional<int> run_power_command(const Options& o, const char* program) {
    // Counts commands, not arguments: --status twice fills one field and counts once, while
    // --status with --watch makes 2 and is refused.
    const int asked = (o.status != StatusFormat::None) + (o.watch != StatusFormat::None) + o.autostart.has_value();
    auto fail = [program](const std::string& message) {
        std::cerr << program << ": " << message << std::endl;
        return 2;
    };
    // What was printed must have gone out, as for --help.
    auto written = [program](int code, const char* what) {
        // The result passed in was computed before this flush, so the flush covers what the
        // command printed. A failure replaces the command's own code with 1.
        std::string why;
        if (flush_standard_output(why)) return code;
        std::cerr << program << ": cannot write " << what << " to standard output: " << why << std::endl;
        return 1;
    };
    if (asked == 0) {
        // A pollMs other than 0 means the option was given, as apply accepts nothing below 100.
        if (o.pollMs) return fail("--poll goes with --watch");
        return std::nullopt;
    }
    if (asked > 1) return fail("--status, --watch and --autostart are one command each; give one of them");
    // Exactly one command is set from here on, so what is neither status nor watch must be
    // autostart.
    const char* name = o.status != StatusFormat::None  ? "--status"
                       : o.watch != StatusFormat::None ? "--watch"
                                                       : "--autostart";
    // Idle options are an error rather than ignored, and this comes before anything is printed or
    // written.
    if (const std::string idle = idle_options(o, name); !idle.empty())
        return fail(std::string(name) + " starts no application; drop " + idle +
                    (o.autostart.value_or(false)
                         ? " (it saves only --scale, --low, --critical, --critical-command and --full-at)"
                         : ""));
    if (o.pollMs && o.watch == StatusFormat::None) return fail("--poll goes with --watch");

    // The machine's batteries, or the tree OSP_POWER_SUPPLY_ROOT names.
    const std::string root = osp::rt::power_supply_root();
    if (o.status != StatusFormat::None || o.watch != StatusFormat::None) {
        // "no battery" alone would hide a mistyped folder.
        struct stat st;
        // A bad folder only adds a line on stderr; the command still runs and decides the exit
        // code. errno is read only when stat failed, before another call can change it.
        const bool found = ::stat(root.c_str(), &st) == 0;
        if (!found || !S_ISDIR(st.st_mode)) {
            const char* why = found ? "not a folder" : errno == ENOENT ? "no such folder" : std::strerror(errno);
            std::cerr << program << ": " << osp::rt::printable_power_supply_text(root) << ": " << why
                      << (std::getenv("OSP_POWER_SUPPLY_ROOT") ? " (OSP_POWER_SUPPLY_ROOT)" : "") << std::endl;
        }
        // A reader that went is a write error (exit 1, as the manual says),
        // not a signal that ends the process unheard.
        std::signal(SIGPIPE, SIG_IGN);
    }
    const osp::rt::statusline::Levels levels{o.low, o.critical};
    if (o.status != StatusFormat::None)
        return written(osp::rt::statusline::print_status(root, format_of(o.status), stdout, levels),
                       "the battery status");
    if (o.watch != StatusFormat::None)
        return written(osp::rt::statusline::watch_status(root, format_of(o.watch), o.pollMs, stdout, levels),
                       "the battery status");

    // Both battery commands have returned by now, so autostart holds a value and can be
    // dereferenced below.
    const std::string path = autostart_entry_path();
    if (path.empty()) return fail("cannot find a configuration folder (no HOME) for the autostart entry");
    std::string message;
    bool ok;
    if (*o.autostart) {
        const std::string dir = executable_dir();
        if (dir.empty()) return fail("cannot tell where zelvora itself is (no /proc/self/exe)");
        // Settings go first: if they clash or cannot be saved, the entry is not written. Without
        // settings on the command line the file is neither checked nor changed.
        if (!given_settings(o).empty())
            if (const int code = save_given_settings(o, program)) return written(code, "what --autostart did");
        // The entry names the zelvora beside the running executable, so it follows the copy that
        // wrote it and not the PATH.
        ok = autostart_on(path, dir + "/zelvora", message);
    } else {
        ok = autostart_off(path, message);
    }
    (ok ? std::cout : std::cerr) << program << ": " << message << std::endl;
    return written(ok ? 0 : 1, "what --autostart did");
}

}  // namespace osp::launcher
