// SPDX-License-Identifier: MIT
// zelvora --status, --watch and --autostart through the built binary, on
// fake power_supply trees and in folders the tests make.
#include "FakePowerSupply.h"
#include "Process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A folder of the test's own, removed with everything in it.
struct Scratch {
    fs::path dir;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "osp-status-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        dir = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Sets a variable for the children of this test and puts the old value back.
struct Env {
    std::string name;
    std::optional<std::string> old;
    Env(std::string n, const std::string& value) : name(std::move(n)) {
        if (const char* v = std::getenv(name.c_str())) old = v;
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~Env() {
        if (old)
            ::setenv(name.c_str(), old->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

const FakePowerSupply::Files kBattery = {{"type", "Battery\n"},
                                         {"present", "1\n"},
                                         {"status", "Discharging\n"},
                                         {"capacity", "60\n"},
                                         {"energy_now", "30000000\n"},
                                         {"energy_full", "50000000\n"},
                                         {"energy_full_design", "60000000\n"},
                                         {"power_now", "7000000\n"}};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A child whose standard output is read line by line as it comes.
class LineProcess {
public:
    explicit LineProcess(const std::vector<std::string>& argv) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(out[1]);
        fd_ = out[0];
    }
    ~LineProcess() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::close(fd_);
    }
    // The next whole line, or none when none came within timeoutMs.
    std::optional<std::string> next_line(int timeoutMs = 20000) {
        for (;;) {
            if (const std::size_t nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
            char chunk[4096];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, std::size_t(n));
        }
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string buffer_;
};

}  // namespace

TEST(StatusCommand, TextAndJson) {
    FakePowerSupply tree;
    tree.add("AC", {{"type", "Mains\n"}, {"online", "0\n"}});
    tree.add("BAT0", kBattery);
    FakePowerSupply::Files second = kBattery;
    second["status"] = "Full\n";
    second["capacity"] = "100\n";
    second["energy_now"] = "20000000\n";
    second["energy_full"] = "20000000\n";
    second["energy_full_design"] = "20000000\n";
    second["power_now"] = "0\n";
    tree.add("BAT1", second);
    Env root("OSP_POWER_SUPPLY_ROOT", tree.root());

    ProcessResult r = run_process({ZELVORA_EXE, "--status"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{
                                   "BAT0: 60%, Discharging, 4h 17min remaining, health 83%",
                                   "BAT1: 100%, Full, health 100%",
                                   // 50 of 70 Wh at 7 W, 70 of 80 Wh designed.
                                   "all: 71%, Discharging, 7h 09min remaining, health 88%",
                               }));

    r = run_process({ZELVORA_EXE, "--status=json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(lines_of(r.out).size(), 1u);
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["present"], true);
    EXPECT_EQ(j["level"], 71);
    EXPECT_EQ(j["state"], "discharging");
    EXPECT_EQ(j["charging"], false);
    EXPECT_EQ(j["minutes_left"], 429);
    EXPECT_EQ(j["health"], 88);
    ASSERT_EQ(j["batteries"].size(), 2u);
    EXPECT_EQ(j["batteries"][0]["name"], "BAT0");
    EXPECT_EQ(j["batteries"][0]["minutes_left"], 257);
    EXPECT_EQ(j["batteries"][1]["state"], "full");
    EXPECT_TRUE(j["batteries"][1]["minutes_left"].is_null());

    // No application and no display: a zelvora alone in a folder, with no
    // libZelvora.so beside it and no display server, says the same.
    Scratch scratch;
    const fs::path lone = scratch.dir / "zelvora";
    fs::copy_file(ZELVORA_EXE, lone);
    {
        Env noDisplay("DISPLAY", "");
        Env noWayland("WAYLAND_DISPLAY", "");
        const ProcessResult alone = run_process({lone.string(), "--status=json"});
        EXPECT_EQ(alone.exitCode, 0) << alone.err;
        EXPECT_EQ(alone.out, r.out);
    }

    // Charging, and a rate of zero: the time is unknown, and said so.
    tree.add("AC", {{"online", "1\n"}});
    tree.add("BAT0", {{"status", "Charging\n"}, {"power_now", "0\n"}});
    r = run_process({ZELVORA_EXE, "--status"});
    EXPECT_EQ(lines_of(r.out).back(), "all: 71%, Charging, time unknown, health 88%");
    r = run_process({ZELVORA_EXE, "--status=json"});
    EXPECT_EQ(nlohmann::json::parse(r.out)["charging"], true);
}

TEST(StatusCommand, NoBatteryAndBadUse) {
    FakePowerSupply tree;
    Env root("OSP_POWER_SUPPLY_ROOT", tree.root());
    ProcessResult r = run_process({ZELVORA_EXE, "--status"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "no battery\n");
    r = run_process({ZELVORA_EXE, "--status=json"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(nlohmann::json::parse(r.out)["present"], false);

    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--status=xml"}, "bad value 'xml' for --status"},
        {{"--status", "--watch"}, "one command each"},
        {{"--status", "--autostart=on"}, "one command each"},
        {{"--status", "--battery=sim"}, "--status starts no application"},
        {{"--watch", "--display=window"}, "--watch starts no application"},
        {{"--poll=500"}, "--poll goes with --watch"},
        {{"--status", "--poll=500"}, "--poll goes with --watch"},
        {{"--watch", "--poll=5"}, "bad value '5' for --poll"},
        {{"--autostart=maybe"}, "bad value 'maybe' for --autostart"},
        {{"--tray=1"}, "--tray takes no value"},
        {{"--tray", "--script=x"}, "drop --tray"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{ZELVORA_EXE};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        r = run_process(argv);
        SCOPED_TRACE(argv[1]);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.errLines(), 1);
    }
    // osp-run hosts any application: the battery commands are zelvora's.
    r = run_process({OSP_RUN_EXE, "--status"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("unknown option --status"), std::string::npos) << r.err;
}

// A line at start, and one more each time what it says changes.
TEST(StatusCommand, WatchPrintsEachChange) {
    FakePowerSupply tree;
    tree.add("AC", {{"type", "Mains\n"}, {"online", "0\n"}});
    tree.add("BAT0", kBattery);
    Env root("OSP_POWER_SUPPLY_ROOT", tree.root());

    LineProcess watch({ZELVORA_EXE, "--watch", "--poll=100"});
    // A time from the first reading (its own rate), as --status gives it.
    EXPECT_EQ(watch.next_line(), "60%, Discharging, 4h 17min remaining, health 83%");
    tree.add("BAT0", {{"capacity", "59\n"}});
    EXPECT_EQ(watch.next_line(), "59%, Discharging, 4h 17min remaining, health 83%");
    tree.add("AC", {{"online", "1\n"}});
    tree.add("BAT0", {{"status", "Charging\n"}});
    // Along the standard charge curve, where --status divides (2h 51min).
    // The two writes are two changes, each heard at once: a line for the
    // charger alone (or a status caught mid-write) may come first.
    std::optional<std::string> charging;
    const std::string want = "59%, Charging, 5h 04min until full, health 83%";
    for (int i = 0; i < 3 && charging != want; ++i) charging = watch.next_line();
    EXPECT_EQ(charging, want);
    // The fake supply goes file by file (sysfs takes a folder away whole):
    // a line for a half-gone battery may come first.
    tree.remove("BAT0");
    std::optional<std::string> gone;
    for (int i = 0; i < 5 && gone != "no battery"; ++i) gone = watch.next_line();
    EXPECT_EQ(gone, "no battery");

    LineProcess json({ZELVORA_EXE, "--watch=json", "--poll=100"});
    const auto first = json.next_line();
    ASSERT_TRUE(first);
    EXPECT_EQ(nlohmann::json::parse(*first)["present"], false);
    tree.add("BAT0", kBattery);
    const auto second = json.next_line();
    ASSERT_TRUE(second);
    EXPECT_EQ(nlohmann::json::parse(*second)["level"], 60);
}

// Supply names are any bytes a folder name may hold: none of them reaches
// the terminal as a control character, and the JSON stays valid UTF-8.
TEST(StatusCommand, NamesFromTheTreeCannotForgeOutput) {
    FakePowerSupply tree;
    const std::string names[] = {"BAT\x1b]0;owned\x07", "BAT\nall: 100%, Full",
                                 "BAT\xc2\x9b"
                                 "2J",
                                 "BAT\xff\xfe"};
    for (const std::string& name : names) tree.add(name, kBattery);
    Env root("OSP_POWER_SUPPLY_ROOT", tree.root());

    ProcessResult r = run_process({ZELVORA_EXE, "--status"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    EXPECT_EQ(lines.size(), 5u) << r.out;  // four batteries and all
    for (const std::string& line : lines) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            const unsigned char c = line[i];
            EXPECT_FALSE(c < 0x20 || c == 0x7f) << line;
            EXPECT_FALSE(c == 0xc2 && i + 1 < line.size() && (unsigned char)line[i + 1] < 0xa0) << line;
        }
        EXPECT_NE(line.rfind("all: 100%", 0), 0u) << "a forged line: " << line;
    }
    EXPECT_NE(r.out.find("BAT\\x1b]0;owned\\x07"), std::string::npos) << r.out;

    for (const char* format : {"--status=json", "--watch=json"}) {
        SCOPED_TRACE(format);
        LineProcess p({ZELVORA_EXE, format});
        const auto line = p.next_line();
        ASSERT_TRUE(line);
        // nlohmann::json refuses bytes that are not UTF-8.
        const auto j = nlohmann::json::parse(*line);
        ASSERT_EQ(j["batteries"].size(), 4u);
        EXPECT_EQ(j["batteries"][0]["name"], "BAT\n"
                                             "all: 100%, Full");
        EXPECT_EQ(j["batteries"][3]["name"], "BAT\xef\xbf\xbd\xef\xbf\xbd");
    }
}

// The manual says --watch exits 1 when it can no longer write: a reader that
// went is that, whether a change comes to write or the battery holds steady.
TEST(StatusCommand, WatchEndsWhenItsReaderGoes) {
    FakePowerSupply tree;
    tree.add("BAT0", kBattery);
    Env root("OSP_POWER_SUPPLY_ROOT", tree.root());
    for (const bool change : {true, false}) {
        SCOPED_TRACE(change ? "then a change" : "a steady battery");
        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        Process watch({ZELVORA_EXE, "--watch", change ? "--poll=100" : "--poll=600000"}, out[1]);
        ::close(out[1]);
        // Read the first line, then go, as head -n1 does.
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') {}
        ::close(out[0]);
        if (change) tree.add("BAT0", {{"capacity", "42\n"}});
        const ProcessResult r = watch.wait(20000);
        EXPECT_EQ(r.signal, 0) << "no SIGPIPE";
        EXPECT_EQ(r.exitCode, 1) << r.err;
        tree.add("BAT0", {{"capacity", "60\n"}});
    }
}

// Peripherals are listed, never counted; Waybar's keys come with the rest;
// health is held to 100 % whatever the firmware says.
TEST(StatusCommand, DevicesBarKeysAndHealth) {
    FakePowerSupply tree;
    FakePowerSupply::Files odd = kBattery;
    odd["energy_full"] = "2147483647\n";
    odd["energy_full_design"] = "1\n";
    odd["capacity"] = "15\n";
    tree.add("BAT0", odd);
    tree.add("hidpp_battery_0", {{"type", "Battery\n"},
                                 {"scope", "Device\n"},
                                 {"capacity", "35\n"},
                                 {"status", "Discharging\n"},
                                 {"model_name", "MX Master 3\n"}});
    Env root("OSP_POWER_SUPPLY_ROOT", tree.root());

    ProcessResult r = run_process({ZELVORA_EXE, "--status"});
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{
                                   "BAT0: 15%, Discharging, 4h 17min remaining, health 100%",
                                   "all: 15%, Discharging, 4h 17min remaining, health 100%",
                                   "device hidpp_battery_0: 35%, Discharging, MX Master 3",
                               }));

    // Waybar's custom module with "return-type": "json" reads text, tooltip,
    // class and percentage (waybar-custom(5)); the keys before them stay.
    LineProcess watch({ZELVORA_EXE, "--watch=json", "--low=20", "--critical=10"});
    const auto line = watch.next_line();
    ASSERT_TRUE(line);
    const auto j = nlohmann::json::parse(*line);
    EXPECT_EQ(j["level"], 15);
    EXPECT_EQ(j["health"], 100);
    EXPECT_EQ(j["text"], "15%");
    EXPECT_EQ(j["class"], "low");
    EXPECT_EQ(j["percentage"], 15);
    EXPECT_TRUE(j["tooltip"].is_string());
    EXPECT_NE(j["tooltip"].get<std::string>().find("MX Master 3"), std::string::npos);
    ASSERT_EQ(j["devices"].size(), 1u);
    EXPECT_EQ(j["devices"][0]["model"], "MX Master 3");
    EXPECT_EQ(j["devices"][0]["level"], 35);
    EXPECT_TRUE(j["devices"][0]["capacity_level"].is_null());
    tree.add("BAT0", {{"capacity", "9\n"}});
    const auto critical = watch.next_line();
    ASSERT_TRUE(critical);
    EXPECT_EQ(nlohmann::json::parse(*critical)["class"], "critical");

    LineProcess text({ZELVORA_EXE, "--watch"});
    EXPECT_EQ(text.next_line(), "9%, Discharging, 4h 17min remaining, health 100%; MX Master 3 35%");
}

TEST(StatusCommand, AFolderThatIsNotThereIsNamed) {
    Env root("OSP_POWER_SUPPLY_ROOT", "/nonexistent");
    const ProcessResult r = run_process({ZELVORA_EXE, "--status"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "no battery\n");
    EXPECT_EQ(r.err, "zelvora: /nonexistent: no such folder (OSP_POWER_SUPPLY_ROOT)\n");
}

// The status paths are the light front alone: neither the executables nor
// what --status loads bring in the runtime or the libraries of the screen,
// its fonts and pictures, or the bus; the application's paths load them
// through the launcher module. Seen from the loader, as a user's machine
// would see it.
TEST(StatusCommand, LoadsNothingOfTheScreen) {
    const char* const kScreenOnly[] = {"libosp.so",   "libosp-launcher.so", "libosp-window.so", "libSDL2",
                                       "libfreetype", "libfontconfig",      "libpng",           "libsystemd"};
    auto screen_libraries = [&](const std::string& loaded) {
        std::vector<std::string> found;
        for (const char* name : kScreenOnly)
            if (loaded.find(name) != std::string::npos) found.push_back(name);
        return found;
    };
    // Everything either executable links, --watch's path with it.
    for (const char* exe : {ZELVORA_EXE, OSP_RUN_EXE}) {
        Env trace("LD_TRACE_LOADED_OBJECTS", "1");
        const ProcessResult r = run_process({exe});
        EXPECT_EQ(r.exitCode, 0) << exe << r.err;
        EXPECT_NE(r.out.find("libc.so"), std::string::npos) << r.out;
        EXPECT_EQ(screen_libraries(r.out), std::vector<std::string>{}) << exe << " links:\n" << r.out;
    }

    Scratch scratch;
    FakePowerSupply tree;
    tree.add("BAT0", kBattery);
    Env root("OSP_POWER_SUPPLY_ROOT", tree.root());
    Env debug("LD_DEBUG", "libs");
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{ZELVORA_EXE, "--status"}, {ZELVORA_EXE, "--status=json"}, {ZELVORA_EXE, "--help"}}) {
        const ProcessResult r = run_process(argv);
        EXPECT_EQ(r.exitCode, 0) << argv[1] << r.err;
        EXPECT_NE(r.err.find("calling init: "), std::string::npos) << "LD_DEBUG said nothing:\n" << r.err;
        EXPECT_EQ(screen_libraries(r.err), std::vector<std::string>{}) << argv[1] << " loads:\n" << r.err;
    }
    // The application itself does load the runtime, through the module.
    const std::string script = (scratch.dir / "dump.script").string();
    std::ofstream(script) << "dump\n";
    const ProcessResult app =
        run_process({ZELVORA_EXE, "--script=" + script, "--data=" + (scratch.dir / "data").string()});
    EXPECT_EQ(app.exitCode, 0) << app.err;
    EXPECT_NE(app.out.find("\"forms\""), std::string::npos) << app.out;
    EXPECT_NE(app.err.find("calling init: "), std::string::npos);
    for (const char* name : {"libosp-launcher.so", "libosp.so"})
        EXPECT_NE(app.err.find(std::string("/") + name), std::string::npos) << name << " not loaded:\n" << app.err;
}

// acpi -b reads the same files: level, state and time left must agree.
TEST(StatusCommand, AgreesWithAcpi) {
    if (::access("/usr/bin/acpi", X_OK) != 0) GTEST_SKIP() << "acpi not installed (scripts/deps.sh --test installs it)";
    // acpi -d takes the folder that holds power_supply.
    Scratch scratch;
    FakePowerSupply tree;
    fs::create_directory_symlink(tree.root(), scratch.dir / "power_supply");
    Env root("OSP_POWER_SUPPLY_ROOT", tree.root());
    tree.add("AC", {{"type", "Mains\n"}, {"online", "0\n"}});

    FakePowerSupply::Files charge = {{"type", "Battery\n"},        {"present", "1\n"},
                                     {"status", "Discharging\n"},  {"charge_now", "2100000\n"},
                                     {"charge_full", "3000000\n"}, {"charge_full_design", "3200000\n"},
                                     {"current_now", "700000\n"}};
    FakePowerSupply::Files charging = kBattery;
    charging["status"] = "Charging\n";
    charging["energy_now"] = "12500000\n";
    charging["capacity"] = "25\n";
    charging["power_now"] = "23000000\n";
    FakePowerSupply::Files full = kBattery;
    full["status"] = "Full\n";
    full["energy_now"] = full["energy_full"];
    full["capacity"] = "100\n";
    const std::vector<FakePowerSupply::Files> trees[] = {{kBattery}, {charge}, {charging}, {full}, {kBattery, charge}};

    // "Battery 0: Discharging, 60%, 04:17:08 remaining" and ours alike.
    const std::regex acpiLine(
        R"(Battery \d+: ([A-Za-z ]+), (\d+)%(?:, (\d+):(\d+):(\d+) (?:remaining|until charged))?)");
    const std::regex ourLine(
        R"(BAT\d+: (\d+)%, ([A-Za-z ]+?)(?:, (?:(\d+)h )?(\d+)min (?:remaining|until full))?(?:, health \d+%)?)");
    struct Seen {
        int level;
        std::string state;
        std::optional<double> minutes;
    };
    for (std::size_t t = 0; t < std::size(trees); ++t) {
        SCOPED_TRACE(t);
        for (int i = 0; i < 2; ++i) tree.remove("BAT" + std::to_string(i));
        for (std::size_t i = 0; i < trees[t].size(); ++i) tree.add("BAT" + std::to_string(i), trees[t][i]);

        const ProcessResult a = run_process({"/usr/bin/acpi", "-b", "-d", scratch.dir.string()});
        const ProcessResult z = run_process({ZELVORA_EXE, "--status"});
        ASSERT_EQ(z.exitCode, 0) << z.err;
        std::vector<Seen> theirs, ours;
        for (const std::string& line : lines_of(a.out)) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, acpiLine)) << line;
            Seen s{std::stoi(m[2]), m[1], std::nullopt};
            if (m[3].matched) s.minutes = std::stoi(m[3]) * 60 + std::stoi(m[4]) + std::stoi(m[5]) / 60.0;
            theirs.push_back(s);
        }
        for (const std::string& line : lines_of(z.out)) {
            if (line.rfind("all: ", 0) == 0) continue;
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, ourLine)) << line;
            Seen s{std::stoi(m[1]), m[2], std::nullopt};
            if (m[4].matched) s.minutes = (m[3].matched ? std::stoi(m[3]) * 60 : 0) + std::stoi(m[4]);
            ours.push_back(s);
        }
        // acpi numbers batteries in the folder's order; compare by level.
        auto byLevel = [](const Seen& x, const Seen& y) { return x.level < y.level; };
        std::sort(theirs.begin(), theirs.end(), byLevel);
        std::sort(ours.begin(), ours.end(), byLevel);
        ASSERT_EQ(theirs.size(), trees[t].size()) << a.out << a.err;
        ASSERT_EQ(ours.size(), theirs.size()) << z.out;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            EXPECT_EQ(ours[i].level, theirs[i].level) << z.out << a.out;
            EXPECT_EQ(ours[i].state, theirs[i].state) << z.out << a.out;
            ASSERT_EQ(ours[i].minutes.has_value(), theirs[i].minutes.has_value()) << z.out << a.out;
            if (ours[i].minutes) {
                EXPECT_NEAR(*ours[i].minutes, *theirs[i].minutes, 1.0) << z.out << a.out;
            }
        }
    }
}

TEST(Autostart, OnAndOff) {
    Scratch scratch;
    Env xdg("XDG_CONFIG_HOME", (scratch.dir / "config").string());
    const fs::path entry = scratch.dir / "config/autostart/zelvora.desktop";

    ProcessResult r = run_process({ZELVORA_EXE, "--autostart=on"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::ifstream in(entry);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\nExec=" + fs::canonical(ZELVORA_EXE).string() + " --tray\n"), std::string::npos)
        << text.str();
    EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    if (::access("/usr/bin/desktop-file-validate", X_OK) == 0) {
        const ProcessResult v = run_process({"/usr/bin/desktop-file-validate", entry.string()});
        EXPECT_EQ(v.exitCode, 0);
        EXPECT_EQ(v.out + v.err, "");
    }
    // Again: replaced in place, nothing left beside it.
    EXPECT_EQ(run_process({ZELVORA_EXE, "--autostart=on"}).exitCode, 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()), 1);

    r = run_process({ZELVORA_EXE, "--autostart=off"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(fs::exists(entry));
    r = run_process({ZELVORA_EXE, "--autostart=off"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("nothing to remove"), std::string::npos);

    // The user's own entry of that name, ours edited (even keeping the
    // mark), or a link, is never ours to touch.
    ASSERT_EQ(run_process({ZELVORA_EXE, "--autostart=on"}).exitCode, 0);
    std::string ours;
    {
        std::ifstream again(entry);
        std::stringstream all;
        all << again.rdbuf();
        ours = all.str();
    }
    for (const std::string& theirs : {std::string("[Desktop Entry]\nType=Application\nName=Mine\nExec=mine\n"),
                                      ours + "Hidden=true\n", "#\n" + ours}) {
        SCOPED_TRACE(theirs);
        std::ofstream(entry, std::ios::trunc) << theirs;
        for (const char* value : {"on", "off"}) {
            r = run_process({ZELVORA_EXE, std::string("--autostart=") + value});
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_NE(r.err.find("left as it is"), std::string::npos) << r.err;
        }
        std::ifstream kept(entry);
        std::stringstream all;
        all << kept.rdbuf();
        EXPECT_EQ(all.str(), theirs);
    }
    fs::remove(entry);
    const fs::path target = scratch.dir / "ours-elsewhere.desktop";
    ASSERT_EQ(run_process({ZELVORA_EXE, "--autostart=on"}).exitCode, 0);
    fs::rename(entry, target);
    fs::create_symlink(target, entry);
    EXPECT_EQ(run_process({ZELVORA_EXE, "--autostart=off"}).exitCode, 1);
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(fs::is_symlink(entry));

    // A zelvora in a folder whose name needs quoting in an Exec line.
    fs::remove(entry);
    const fs::path spaced = scratch.dir / "my \"bin\" 100%" / "zelvora";
    fs::create_directories(spaced.parent_path());
    fs::copy_file(ZELVORA_EXE, spaced);
    ASSERT_EQ(run_process({spaced.string(), "--autostart=on"}).exitCode, 0);
    {
        std::ifstream quoted(entry);
        std::stringstream all;
        all << quoted.rdbuf();
        EXPECT_NE(
            all.str().find("\nExec=\"" + (scratch.dir / "my \\\\\"bin\\\\\" 100%%").string() + "/zelvora\" --tray\n"),
            std::string::npos)
            << all.str();
    }
    if (::access("/usr/bin/desktop-file-validate", X_OK) == 0) {
        const ProcessResult v = run_process({"/usr/bin/desktop-file-validate", entry.string()});
        EXPECT_EQ(v.out + v.err, "");
    }
    EXPECT_EQ(run_process({ZELVORA_EXE, "--autostart=off"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(entry));

    // A relative XDG_CONFIG_HOME is not a folder to use: HOME's .config is.
    Env relative("XDG_CONFIG_HOME", "relative/config");
    Env home("HOME", (scratch.dir / "home").string());
    ASSERT_EQ(run_process({ZELVORA_EXE, "--autostart=on"}).exitCode, 0);
    EXPECT_TRUE(fs::exists(scratch.dir / "home/.config/autostart/zelvora.desktop"));
    EXPECT_FALSE(fs::exists("relative"));
}
