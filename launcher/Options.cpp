// SPDX-License-Identifier: MIT
#include "Options.h"

#include "services/Services.h"

#include <cstdlib>

#include <charconv>
#include <optional>

namespace osp::launcher {
namespace {

// Turns an argument list into an Options and holds the rules for which values fit.
// parse_command_line walks the arguments, sorts long options with the name helpers below and hands
// their values to apply, which asks apply_history first. apply_setting enters the same apply, so a
// setting's text meets the same ranges as on the command line. Failures travel as false with a
// one-line error. Options met are also noted in given, from which given_settings later picks the
// settings. check_options stands apart from the walk, because the values it compares may first
// have to be joined with the settings file's.
bool parse_int(const std::string& text, int& out) {
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes a minus sign but no plus, so one plus is stepped over: "+20" reads as 20.
    if (first != last && *first == '+') ++first;
    auto [end, ec] = std::from_chars(first, last, out);
    // The whole text must be the number: "20%" stops at the percent sign and fails, as do an empty
    // text, a leading blank and a value too large for int. Callers are left with only the range to
    // test.
    return ec == std::errc() && end == last && first != last;
}

// Battery history's options: none when name is not one of them, else
// whether its value was understood.
std::optional<bool> apply_history(const std::string& name, const std::string& value, Options& o, std::string& error) {
    // The false returned here becomes an optional holding false, "ours, but wrong", which apply
    // must be able to tell from the empty optional at the end, "not ours".
    auto bad = [&](const char* expected) {
        error = "bad value '" + value + "' for --" + name + " (expected " + expected + ")";
        return false;
    };
    // For png only the form is set here; the picture's file is a separate argument, which
    // parse_command_line takes once this has returned true.
    if (name == "history") {
        if (value == "text")
            o.history = HistoryFormat::Text;
        else if (value == "json")
            o.history = HistoryFormat::Json;
        else if (value == "csv")
            o.history = HistoryFormat::Csv;
        else if (value == "png")
            o.history = HistoryFormat::Png;
        else if (value == "graph")
            o.history = HistoryFormat::Graph;
        else
            return bad("text, json, csv, png FILE or graph");
        return true;
    }
    if (name == "since") {
        // A number and its unit: 90min, 2h, 3d, 2w.
        std::size_t digits = 0;
        while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') ++digits;
        // Whatever follows the leading digits is the unit: "90min" splits into 90 and "min", scale
        // 60, so 5400 seconds. A bare "90" has an empty unit, which gets scale 0 and is refused
        // below; "+2h" has no leading digits and fails in parse_int.
        const std::string unit = value.substr(digits);
        int n = 0;
        std::int64_t scale = unit == "s"                    ? 1
                             : unit == "min" || unit == "m" ? 60
                             : unit == "h"                  ? 3600
                             : unit == "d"                  ? 86400
                             : unit == "w"                  ? 7 * 86400
                                                            : 0;
        // The product is taken in 64 bits, since a large int times a week's 604800 seconds would
        // overflow an int. The limit is 3153600000 seconds: 5214w (3153427200) still fits, 5215w
        // does not. Zero is refused because sinceSeconds 0 already means the whole history.
        if (!parse_int(value.substr(0, digits), n) || n <= 0 || scale == 0 ||
            std::int64_t(n) * scale > 100LL * 365 * 86400)
            return bad("a time back such as 90min, 2h, 3d or 2w");
        o.sinceSeconds = std::int64_t(n) * scale;
        return true;
    }
    if (name == "full-at") {
        int level = 0;
        // Starts at 1, unlike low and critical, where 0 means none: here the reminder is absent
        // when fullAt is left empty.
        if (!parse_int(value, level) || level < 1 || level > 100) return bad("a level from 1 to 100");
        o.fullAt = level;
        return true;
    }
    return std::nullopt;
}

// One option's value: true when it was understood.
bool apply(const std::string& name, const std::string& value, Options& o, std::string& error) {
    auto bad = [&](const char* expected) {
        error = "bad value '" + value + "' for --" + name + " (expected " + expected + ")";
        return false;
    };
    // This tests whether there is an answer, not whether it is true: a refused history value must
    // return false at once with its error, and only an empty optional goes on to the names below.
    if (std::optional<bool> history = apply_history(name, value, o, error)) return *history;
    if (name == "display") {
        if (value == "auto")
            o.display = DisplayMode::Auto;
        else if (value == "window")
            o.display = DisplayMode::Window;
        else if (value == "terminal")
            o.display = DisplayMode::Terminal;
        else if (value == "headless")
            o.display = DisplayMode::Headless;
        else
            return bad("auto, window, terminal or headless");
    } else if (name == "battery") {
        if (value == "auto")
            o.battery = BatteryMode::Auto;
        else if (value == "system")
            o.battery = BatteryMode::System;
        else if (value == "sim")
            o.battery = BatteryMode::Sim;
        else
            return bad("auto, system or sim");
    } else if (name == "scale") {
        char* end = nullptr;
        double f = value.empty() ? 0 : std::strtod(value.c_str(), &end);
        // The empty text is tested first because end is still null then. Text left after the
        // number, as in "1.5x", is refused. The range is written as a negated "inside" test so
        // that NaN, which fails every comparison, is refused too.
        if (value.empty() || *end != '\0' || !(f >= 0.1 && f <= 8)) return bad("a factor from 0.1 to 8");
        // The range keeps 0 out, so a scale of 0 still means that none was given and the window
        // fits the desktop.
        o.scale = f;
    } else if (name == "low" || name == "critical") {
        int level = 0;
        // Only the single level is judged here. How low and critical relate is left to
        // check_options, since the other one may come later on the command line or from the
        // settings file.
        if (!parse_int(value, level) || level < 0 || level > 100) return bad("a level from 0 to 100, 0 for none");
        (name == "low" ? o.low : o.critical) = level;
    } else if (name == "critical-command") {
        std::string why;
        // The split is only a trial: it finds bad quoting and a value of nothing but blanks now,
        // while the text itself is stored and split again where it is used. Refusing an empty
        // result is what lets save_given_settings take the first word without looking.
        const std::vector<std::string> words = osp::rt::split_command(value, &why);
        if (!why.empty()) {
            error = "bad value '" + value + "' for --" + name + ": " + why;
            return false;
        }
        if (words.empty()) return bad("a program, with its arguments after blanks, quoted as in a shell");
        o.criticalCommand = value;
    } else if (name == "status" || name == "watch") {
        // Both commands share one set of formats; the reference picks the field, so --status and
        // --watch are recorded separately and run_power_command can see when both were given.
        StatusFormat& format = name == "status" ? o.status : o.watch;
        if (value == "text")
            format = StatusFormat::Text;
        else if (value == "json")
            format = StatusFormat::Json;
        else
            return bad("text or json");
    } else if (name == "poll") {
        int ms = 0;
        // The lower bound also keeps 0 free to mean "not given", which run_power_command relies on
        // when it tests pollMs.
        if (!parse_int(value, ms) || ms < 100 || ms > 3600000) return bad("milliseconds from 100 to 3600000");
        o.pollMs = ms;
    } else if (name == "autostart") {
        // on and off both fill the optional; an empty one means that the option was not given.
        // Code that asks "is it on" has to use value_or(false), not the optional's own truth.
        if (value == "on")
            o.autostart = true;
        else if (value == "off")
            o.autostart = false;
        else
            return bad("on or off");
    } else if (name == "level") {
        // A real battery reads 0 to 100; the script's "battery LEVEL" is
        // where the application meets levels out of range on purpose.
        int level = 0;
        if (!parse_int(value, level) || level < 0 || level > 100) return bad("a level from 0 to 100");
        o.level = level;
    } else {
        // The names left are res, data, script and screenshot, and the last else takes whatever is
        // not one of the first three. A new name added to takes_value without a branch above would
        // therefore end up in screenshotFile. An empty value is refused because an empty field
        // stands for the default or for "not asked for".
        if (value.empty()) return bad(name == "script" || name == "screenshot" ? "a file" : "a folder");
        if (name == "res")
            o.resDir = value;
        else if (name == "data")
            o.dataDir = value;
        else if (name == "script")
            o.scriptFile = value;
        else
            o.screenshotFile = value;
    }
    return true;
}

// The gate before apply: a name missing here is reported as unknown even if apply has a branch for
// it.
bool takes_value(const std::string& name) {
    for (const char* n : {"display", "battery", "level", "scale", "res", "data", "script", "screenshot", "poll",
                          "autostart", "low", "critical", "critical-command", "since", "full-at"})
        if (name == n) return true;
    return false;
}

// A name added here also needs a branch in parse_command_line, whose last else sets version.
bool is_flag(const std::string& name) {
    return name == "charging" || name == "help" || name == "version" || name == "tray";
}

// Options whose value, when given, follows "=" only: alone they mean text.
bool takes_optional_value(const std::string& name) { return name == "status" || name == "watch" || name == "history"; }

// zelvora's own: osp-run has no battery summary and no autostart entry.
bool zelvora_only(const std::string& name) {
    // parse_command_line asks this before the other name tests, so osp-run reports these as
    // unknown options. apply_setting does not ask it: full-at is refused on osp-run's command line
    // but accepted as a setting.
    return name == "status" || name == "watch" || name == "poll" || name == "tray" || name == "autostart" ||
           name == "history" || name == "since" || name == "full-at";
}

}  // namespace

// One list serves three uses: what apply_setting accepts, what given_settings picks for saving,
// and which options idle_options lets stand beside --autostart=on. A name added here needs a
// branch in apply or apply_history as well.
bool is_setting(const std::string& name) {
    for (const char* n : {"scale", "low", "critical", "critical-command", "full-at"})
        if (name == n) return true;
    return false;
}

std::vector<std::pair<std::string, std::string>> given_settings(const Options& o) {
    std::vector<std::pair<std::string, std::string>> settings;
    // Repeats are kept in order: --low=10 --low=15 yields both pairs, the later one last.
    for (const auto& option : o.given)
        if (is_setting(option.first)) settings.push_back(option);
    return settings;
}

bool apply_setting(const std::string& name, const std::string& value, Options& o, std::string& error) {
    // For a name that is no setting this returns false and leaves error as it was; only a value
    // that does not fit writes a message.
    return is_setting(name) && apply(name, value, o, error);
}

bool parse_options(const std::vector<std::string>& args, bool takesLibrary, Options& out, std::string& error) {
    // Parsed into a local, so out keeps its former contents when either step fails.
    Options o;
    if (!parse_command_line(args, takesLibrary, o, error) || !check_options(o, error)) return false;
    out = std::move(o);
    return true;
}

bool parse_command_line(const std::vector<std::string>& args, bool takesLibrary, Options& out, std::string& error) {
    // Filled locally and moved to out only at the end, so a failed parse leaves out untouched. The
    // first error ends the walk, and an unknown option is therefore reported even when --help came
    // before it. A repeated option overwrites the earlier value.
    Options o;
    bool haveLibrary = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            // Everything after the first bare "--" goes to the application unread, even text that
            // looks like an option or a second "--". The cast is there because iterator offsets
            // are signed.
            o.appArgs.assign(args.begin() + long(i) + 1, args.end());
            break;
        }
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            std::string body = arg.substr(2);
            // Only the first "=" separates: --critical-command=a=b has the value "a=b". Without
            // one, find gives npos and substr takes the whole body as the name.
            std::size_t eq = body.find('=');
            std::string name = body.substr(0, eq);
            // Noted before the name is known to be good, which does no harm since a failure
            // discards o. Nothing else is appended during this round, so back() below is still
            // this option; a flag keeps the empty value.
            o.given.emplace_back(name, "");
            if (takesLibrary && zelvora_only(name)) {
                error = "unknown option --" + name + " (see --help)";
                return false;
            }
            if (takes_optional_value(name)) {
                // The next argument is not consulted: in "--status json" the command gets text and
                // json is then an unexpected argument. "--status=" does carry a value, an empty
                // one, and apply refuses it.
                o.given.back().second = eq == std::string::npos ? "text" : body.substr(eq + 1);
                if (!apply(name, o.given.back().second, o, error)) return false;
                // --history=png FILE: the picture's file is the next argument.
                if (name == "history" && o.history == HistoryFormat::Png) {
                    // An argument starting with "--" is taken for the next option rather than a
                    // file name, so "--history=png --since=2h" says that the file is missing
                    // instead of drawing to a file called --since=2h.
                    if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1].compare(0, 2, "--") == 0) {
                        error = "--history=png needs the picture's FILE after it";
                        return false;
                    }
                    o.historyFile = args[++i];
                }
                continue;
            }
            if (is_flag(name)) {
                // The test is for the sign, not for text after it, so "--tray=" is refused like
                // "--tray=on".
                if (eq != std::string::npos) {
                    error = "--" + name + " takes no value";
                    return false;
                }
                if (name == "charging")
                    o.charging = true;
                else if (name == "help")
                    o.help = true;
                else if (name == "tray")
                    o.tray = true;
                else
                    o.version = true;
                continue;
            }
            if (!takes_value(name)) {
                error = "unknown option --" + name + " (see --help)";
                return false;
            }
            std::string value;
            if (eq != std::string::npos) {
                value = body.substr(eq + 1);
            } else if (i + 1 < args.size()) {
                // The next argument is the value whatever it begins with: "--level -5" reaches
                // apply and is refused for its range, not as an unknown option. The increment
                // keeps the loop from reading it again.
                value = args[++i];
            } else {
                error = "--" + name + " needs a value";
                return false;
            }
            if (!apply(name, value, o, error)) return false;
            // Kept as typed, not as the parsed number, because given_settings hands this text on
            // to be saved.
            o.given.back().second = value;
            continue;
        }
        // A lone "-" is not an option here; it goes on as a plain argument.
        if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg + " (see --help)";
            return false;
        }
        // Only the first plain argument is the library, and options may still follow it. Without
        // one, library stays empty and the parse succeeds, which "osp-run --help" needs.
        if (takesLibrary && !haveLibrary) {
            o.library = arg;
            haveLibrary = true;
            continue;
        }
        error = "unexpected argument '" + arg + "' (arguments for the application go after --)";
        return false;
    }
    out = std::move(o);
    return true;
}

bool check_options(const Options& o, std::string& error) {
    // Equal levels are refused too. The defaults count: --low=4 alone fails against the default
    // critical level of 5, unless the settings file brings a lower one before this check. With low
    // at 0 the critical level is free, and a critical level of 0 passes beside any low.
    if (o.low > 0 && o.critical >= o.low) {
        error = "--critical=" + std::to_string(o.critical) + " must be below --low=" + std::to_string(o.low);
        return false;
    }
    // The default critical level is 5, so a command given alone passes; only an explicit 0
    // conflicts with it.
    if (!o.criticalCommand.empty() && o.critical == 0) {
        error = "--critical-command runs at the critical level, and --critical=0 turns it off";
        return false;
    }
    return true;
}

std::string usage(const std::string& program, bool takesLibrary) {
    // The defaults and ranges in this text are written out by hand, so a change to Options'
    // initial values or to apply's limits has to be repeated here.
    const std::string lib = takesLibrary ? " APP.so" : "";
    // The blanks after the line break bring the continuation to the column where the descriptions
    // start.
    const std::string resDefault = takesLibrary ? "Res beside APP.so"
                                                : "Res beside zelvora in a build\n"
                                                  "                     tree, else PREFIX/share/zelvora/Res";
    const std::string app = takesLibrary ? "APP" : "zelvora";
    std::string text = "Usage: " + program + " [OPTIONS]" + lib + " [-- ARGS...]\n";
    text += takesLibrary ? "Runs the Osp application library APP.so (APP: its name without lib and .so).\n"
                         : "Shows the battery status (runs the Zelvora application).\n";
    text += "\n"
            "  --display=MODE     auto, window, terminal or headless (default auto: a\n"
            "                     window when a display server answers, else the\n"
            "                     terminal when there is one, else headless)\n"
            "  --battery=SOURCE   auto, system or sim (default auto: the machine's\n"
            "                     battery, else a simulated one)\n"
            "  --level=N          simulated battery's starting level, 0 to 100\n"
            "                     (default 50)\n"
            "  --scale=F          the window's starting size, F times 480x800\n"
            "  --charging         simulated battery starts on the charger\n"
            "  --res=DIR          folder that /Res/ maps to (default: " +
            resDefault +
            ")\n"
            "  --data=DIR         registry folder (default: $XDG_CONFIG_HOME/" +
            app +
            ", else\n"
            "                     ~/.config/" +
            app +
            ")\n"
            "  --script=FILE      run FILE headless on the virtual clock, then end\n"
            "                     (at most 1 MiB; a pipe is read to its end)\n"
            "  --screenshot=FILE  write the first frame as PNG, then end\n"
            "  --low=N            warn through the desktop's notifications when the\n"
            "                     battery falls to N % while discharging (default 20,\n"
            "                     0: never); withdrawn when the charger comes\n"
            "  --critical=N       warn again, urgently, at N % (default 5, 0: never)\n"
            "  --critical-command=PROGRAM\n"
            "                     run PROGRAM once each time the battery falls below\n"
            "                     the critical level: split into a program and its\n"
            "                     arguments as a shell would ('...', \"...\", \\), but\n"
            "                     no shell runs and nothing is expanded; its output\n"
            "                     goes to stderr\n";
    // These are the names in zelvora_only, which osp-run would refuse; the two lists have to
    // change together.
    if (!takesLibrary)
        text += "  --tray             start with the window hidden; the tray icon shows it\n"
                "  --status[=FORMAT]  print each battery and all of them together, one\n"
                "                     line each (FORMAT text or json), then end\n"
                "  --watch[=FORMAT]   print the batteries together at each change, a line\n"
                "                     each (text or json), until ended\n"
                "  --poll=MS          with --watch: read the battery every MS milliseconds\n"
                "                     (default: 30000 with udev events, else 5000)\n"
                "  --autostart=on|off\n"
                "                     write or remove the entry that starts zelvora --tray\n"
                "                     when you log in ($XDG_CONFIG_HOME/autostart); on\n"
                "                     saves --scale, --low, --critical and\n"
                "                     --critical-command given with it in zelvora.conf\n"
                // Battery history.
                "  --history[=FORMAT] print the battery history (FORMAT text, json or csv):\n"
                "                     the samples, each day's charge used, time on battery,\n"
                "                     average rate and charges, and the health over time;\n"
                "                     --history=png FILE draws it as a picture, and\n"
                "                     --history=graph in the terminal (default range 24h)\n"
                "  --since=TIME       with --history: from TIME back (90min, 2h, 3d, 2w)\n"
                "  --full-at=N        remind once when charging reaches N % (80 spares the\n"
                "                     battery); withdrawn when the charger goes\n";
    text += "  --help             show this text\n"
            "  --version          show the version\n"
            "\n"
            "Each option also takes its value as the next argument (--level 20)";
    // The exception names the options of takes_optional_value. osp-run has none of them, so its
    // sentence simply ends.
    text += takesLibrary ? ".\n" : ";\n--status, --watch and --history take theirs only after =.\n";
    text += "OspMain receives the library's path as argv[0], then ARGS.\n"
            "Settings: " +
            app +
            ".conf in the registry folder, key=value lines for\n"
            "scale, low, critical, critical-command and full-at; the options override\n"
            "them.\n"
            "Script lines: wait MS | battery LEVEL | charger on|off | softkey 0|1 |\n"
            "              tap X Y | dump | screenshot FILE   (# starts a comment)\n"
            "A tray icon (StatusNotifierItem) shows the battery on the session bus;\n"
            "clicking it shows or hides the window.\n"
            "Environment: XDG_CONFIG_HOME, XDG_STATE_HOME, HOME, OSP_FONT, OSP_POWER_SUPPLY_ROOT,\n"
            "             DISPLAY, WAYLAND_DISPLAY, TERM, COLORTERM, NO_COLOR,\n"
            "             DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR, PATH.\n"
            "Exit status: the application's own (0 after Exit), 1 when the script or\n"
            "screenshot failed or standard output could not be written";
    text += takesLibrary ? ", 2 when the\noptions or the start failed"
                         : ", or --status\nfound no battery, or --autostart could not write or remove the entry;\n"
                           "2 when the options or the start failed";
    text += ", 3 when the window was lost\n(its display server went away, or it was destroyed).\n";
    text += "Full description: man zelvora\n";
    return text;
}

}  // namespace osp::launcher
