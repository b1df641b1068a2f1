// SPDX-License-Identifier: MIT
// The launcher's command line: options, the application library (osp-run)
// and the arguments after "--" that go to OspMain.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace osp::launcher {

enum class DisplayMode { Auto, Window, Terminal, Headless };
enum class BatteryMode { Auto, System, Sim };
// --status and --watch: what they print (None: not asked for).
enum class StatusFormat { None, Text, Json };
// --history: the report's form, or the graph (a PNG file, or half-blocks).
enum class HistoryFormat { None, Text, Json, Csv, Png, Graph };

struct Options {
    DisplayMode display = DisplayMode::Auto;
    BatteryMode battery = BatteryMode::Auto;
    std::optional<int> level;  // simulated battery's starting level
    bool charging = false;     // simulated battery starts on the charger
    double scale = 0;          // window's starting size relative to the screen; 0: fit the desktop
    std::string resDir;        // empty: beside the library
    std::string dataDir;       // empty: the user's configuration folder
    std::string scriptFile;
    std::string screenshotFile;
    int low = 20;                 // battery warnings: the low level (0: none)
    int critical = 5;             // the critical level (0: none)
    std::string criticalCommand;  // run at each critical warning; split_command's words
    std::string library;          // osp-run's APP.so
    bool help = false;
    bool version = false;
    std::vector<std::string> appArgs;          // after "--"
    StatusFormat status = StatusFormat::None;  // print the batteries once and end
    StatusFormat watch = StatusFormat::None;   // print a line at each change
    int pollMs = 0;                            // --watch: ms between readings; 0: the source's own
    bool tray = false;                         // start with the window hidden, in the tray
    std::optional<bool> autostart;             // write (true) or remove the autostart entry
    // The long options on the command line, in order: name ("low") and
    // value as typed ("" for a flag). given_settings picks those of the
    // settings file: they override the file, and --autostart=on saves them.
    std::vector<std::pair<std::string, std::string>> given;

    // Battery history: --history[=FORMAT] [FILE], --since, --full-at.
    HistoryFormat history = HistoryFormat::None;  // print (or draw) the log and end
    std::string historyFile;                      // --history=png: the picture to write
    std::int64_t sinceSeconds = 0;                // --since: how far back; 0: all of it
    std::optional<int> fullAt;                    // remind once when charging reaches this level
    // End of battery history.
};

// Parses args (without the program name). takesLibrary: the first plain
// argument is the application library (osp-run); otherwise a plain argument
// is an error. On failure returns false with error set to one line.
// parse_options is parse_command_line, then check_options.
bool parse_options(const std::vector<std::string>& args, bool takesLibrary, Options& out, std::string& error);
bool parse_command_line(const std::vector<std::string>& args, bool takesLibrary, Options& out, std::string& error);

// The rules between options (the critical level below the low one, ...).
bool check_options(const Options& o, std::string& error);

// The options that the settings file holds, named as the long options.
bool is_setting(const std::string& name);
// The settings among the options given, (name, value) in order.
std::vector<std::pair<std::string, std::string>> given_settings(const Options& o);
// Sets one of them from its text as --NAME=VALUE would; false with error
// ("bad value ... for --NAME (expected ...)") when it does not fit.
bool apply_setting(const std::string& name, const std::string& value, Options& o, std::string& error);

// "--help" text for the named program.
std::string usage(const std::string& program, bool takesLibrary);

}  // namespace osp::launcher
