// The launcher's command line: options, the application library (osp-run)
// and the arguments after "--" that go to OspMain.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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
    int low = 20;              // battery warnings: the low level (0: none)
    int critical = 5;          // the critical level (0: none)
    std::string criticalCommand;  // run at each critical warning; split at spaces
    std::string library;       // osp-run's APP.so
    bool help = false;
    bool version = false;
    std::vector<std::string> appArgs;  // after "--"
    StatusFormat status = StatusFormat::None;  // print the batteries once and end
    StatusFormat watch = StatusFormat::None;   // print a line at each change
    int pollMs = 0;                   // --watch: ms between readings; 0: the source's own
    bool tray = false;                // start with the window hidden, in the tray
    std::optional<bool> autostart;    // write (true) or remove the autostart entry
    std::vector<std::string> given;   // the long options on the command line, by name ("low")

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
bool parse_options(const std::vector<std::string>& args, bool takesLibrary, Options& out, std::string& error);

// "--help" text for the named program.
std::string usage(const std::string& program, bool takesLibrary);

} // namespace osp::launcher
