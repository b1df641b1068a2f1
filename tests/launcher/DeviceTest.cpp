// SPDX-License-Identifier: MIT
#include "Device.h"
#include "DisplayProbe.h"
#include "FakeServer.h"

#include "battery/BatterySource.h"
#include "display/Display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

using namespace osp::launcher;
namespace fs = std::filesystem;

// Tests the launcher's choices at start: the app name and data directory, the display, and the
// battery. The display tests set DISPLAY and WAYLAND_DISPLAY to point at FakeServer sockets that
// either answer or stay silent, then check what the probes and choose_display make of them. The
// battery tests build a small directory tree that stands in for the machine's power supplies and
// pass real command-line options through parse_options to choose_battery. Environment variables
// are shared by the whole process, so their values are saved or cleared around the tests.
TEST(Device, AppNameIsTheLibraryStemInLowerCase) {
    // Directory, lib prefix and everything from .so on are dropped, then the rest is lowered:
    // build/libBar.so.1.2 gives bar. For ./lib.so the prefix is kept, as nothing would be left
    // without it.
    const std::pair<const char*, const char*> cases[] = {
        {"libFoo.so", "foo"},
        {"/opt/apps/libosptestapp.so", "osptestapp"},
        {"build/libBar.so.1.2", "bar"},
        {"Baz.so", "baz"},
        {"./lib.so", "lib"},
        {"plain", "plain"},
    };
    for (auto [path, name] : cases) EXPECT_EQ(app_name_of(path), name) << path;
}

TEST(Device, ParentDir) {
    EXPECT_EQ(parent_dir("/a/b/c.so"), "/a/b");
    EXPECT_EQ(parent_dir("c.so"), ".");
    EXPECT_EQ(parent_dir("/c.so"), "/");
}

TEST(Device, DataDirFollowsXdgThenHome) {
    // Copied into strings at once, because the pointer from getenv may no longer hold the old
    // value after setenv.
    std::string savedXdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", "/home/tester", 1);
    setenv("XDG_CONFIG_HOME", "/xdg", 1);
    EXPECT_EQ(default_data_dir("zelvora"), "/xdg/zelvora");
    setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    EXPECT_EQ(default_data_dir("zelvora"), "/home/tester/.config/zelvora");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(default_data_dir("foo"), "/home/tester/.config/foo");
    setenv("HOME", savedHome.c_str(), 1);
    if (savedXdg.empty())
        unsetenv("XDG_CONFIG_HOME");
    else
        setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
}

TEST(Device, WithoutADisplayServerOrTerminalAutoIsHeadless) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // With a terminal on both ends auto would pick it, and the headless expectations below would
    // not hold.
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) GTEST_SKIP() << "run from a terminal: auto would take it";
    EXPECT_NE(choose_display(DisplayMode::Window).error.find("cannot open a window"), std::string::npos);
    const std::string terminal = choose_display(DisplayMode::Terminal).error;
    EXPECT_EQ(terminal.find("cannot use the terminal"), 0u) << terminal;
    // The advice must appear exactly once, so a second search starts just past the first hit.
    const std::size_t hint = terminal.find("use --display=headless");
    EXPECT_NE(hint, std::string::npos) << terminal;
    EXPECT_EQ(terminal.find("use --display=headless", hint + 1), std::string::npos) << "said twice: " << terminal;
    for (DisplayMode m : {DisplayMode::Auto, DisplayMode::Headless}) {
        DisplayChoice c = choose_display(m);
        EXPECT_TRUE(c.error.empty());
        ASSERT_NE(c.display, nullptr);
        EXPECT_STREQ(c.display->name(), "headless");
    }
}

// Restores DISPLAY and WAYLAND_DISPLAY as they were.
class DisplayEnv {
public:
    // Clearing both variables after saving them gives each test a start with no server named,
    // whatever session it runs in.
    DisplayEnv() {
        for (int i = 0; i < 2; ++i)
            if (const char* v = std::getenv(kVars[i])) saved_[i] = v, had_[i] = true;
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    ~DisplayEnv() {
        for (int i = 0; i < 2; ++i)
            if (had_[i])
                setenv(kVars[i], saved_[i].c_str(), 1);
            else
                unsetenv(kVars[i]);
    }

private:
    static constexpr const char* kVars[2] = {"DISPLAY", "WAYLAND_DISPLAY"};
    std::string saved_[2];
    // Tells a variable that was set but empty from one that was not set, which the saved string
    // alone cannot do.
    bool had_[2] = {false, false};
};

TEST(DisplayProbe, TellsASilentServerFromOneThatAnswersOrIsAbsent) {
    DisplayEnv env;
    FakeServer silent = FakeServer::x(false);
    FakeServer answering = FakeServer::x(true);
    // display() is empty when no socket could be bound; going on would probe an empty name.
    ASSERT_FALSE(silent.display().empty() || answering.display().empty()) << "no free abstract X socket name";
    char tmpl[] = "/tmp/osp-probe-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    FakeServer wlSilent = FakeServer::at(dir + "/wayland-silent", false);
    FakeServer wlAnswering = FakeServer::at(dir + "/wayland-ok", true);

    struct Case {
        std::string display;
        ServerAnswer want;
    };
    // The same socket is reached through several spellings: a screen suffix such as .0 and the
    // unix or unix/ prefix must not change the answer. Malformed names count as refused, not
    // silent, so they do not hold up the caller for the full wait.
    const Case x[] = {
        {silent.display(), ServerAnswer::Silent},
        {silent.display() + ".0", ServerAnswer::Silent},
        {"unix" + silent.display(), ServerAnswer::Silent},
        {"unix/" + silent.display(), ServerAnswer::Silent},
        {answering.display(), ServerAnswer::Answers},
        {"unix/" + answering.display() + ".1", ServerAnswer::Answers},
        {":4399", ServerAnswer::Refused},  // nothing bound below the fake servers' range
        {"no-colon", ServerAnswer::Refused},
        {":x", ServerAnswer::Refused},
        {"host::0", ServerAnswer::Refused},
    };
    for (const Case& c : x) {
        SCOPED_TRACE(c.display);
        EXPECT_EQ(probe_x_server(c.display, 300), c.want);
    }
    // A bare Wayland name is looked up in this directory, while a name that is already an absolute
    // path is used as it stands; the probes below cover both.
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    EXPECT_EQ(probe_wayland_server("wayland-silent", 300), ServerAnswer::Silent);
    EXPECT_EQ(probe_wayland_server(dir + "/wayland-ok", 300), ServerAnswer::Answers);
    EXPECT_EQ(probe_wayland_server("wayland-absent", 300), ServerAnswer::Refused);

    // Only a silent server stops the window; an absent one is SDL's to report.
    std::string why;
    // DisplayEnv has unset both variables, so there is no named server to wait for and the result
    // is true.
    EXPECT_TRUE(named_display_servers_answer(&why, 300));
    // A refused X server next to an answering Wayland one still passes; only silence makes the
    // result false.
    setenv("DISPLAY", ":4399", 1);
    setenv("WAYLAND_DISPLAY", "wayland-ok", 1);
    EXPECT_TRUE(named_display_servers_answer(&why, 300));
    setenv("WAYLAND_DISPLAY", "wayland-silent", 1);
    EXPECT_FALSE(named_display_servers_answer(&why, 300));
    EXPECT_EQ(why, "the display server at WAYLAND_DISPLAY=wayland-silent does not answer (waited 300 ms)");
    unsetenv("WAYLAND_DISPLAY");
    // With the Wayland name gone, the blame must move to DISPLAY in the message.
    setenv("DISPLAY", silent.display().c_str(), 1);
    EXPECT_FALSE(named_display_servers_answer(&why, 300));
    EXPECT_NE(why.find("DISPLAY=" + silent.display() + " does not answer"), std::string::npos) << why;
    unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(dir);
}

TEST(DisplayProbe, AutoMovesOnFromASilentServerAndWindowSaysWhy) {
    DisplayEnv env;
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) GTEST_SKIP() << "run from a terminal: auto would take it";
    FakeServer silent = FakeServer::x(false);
    ASSERT_FALSE(silent.display().empty());
    setenv("DISPLAY", silent.display().c_str(), 1);
    DisplaySettings settings;
    // A short wait keeps the test quick, and the number shows up in the messages checked below.
    settings.probeMs = 200;
    std::vector<std::string> told;
    settings.tell = [&](const std::string& line) { told.push_back(line); };
    DisplayChoice a = choose_display(DisplayMode::Auto, settings);
    EXPECT_TRUE(a.error.empty()) << a.error;
    ASSERT_NE(a.display, nullptr);
    EXPECT_STREQ(a.display->name(), "headless");
    // Comparing the whole vector checks the wording and also that the line is told just once.
    EXPECT_EQ(told, std::vector<std::string>{"cannot open a window: the display server at DISPLAY=" + silent.display() +
                                             " does not answer (waited 200 ms); going on headless"});
    // Emptied so that the last check sees only what the window mode tells, which should be
    // nothing: its reason goes into error instead.
    told.clear();
    DisplayChoice w = choose_display(DisplayMode::Window, settings);
    EXPECT_EQ(w.display, nullptr);
    EXPECT_EQ(w.error, "cannot open a window: the display server at DISPLAY=" + silent.display() +
                           " does not answer (waited 200 ms); use --display=terminal or headless");
    EXPECT_TRUE(told.empty()) << "only auto moves on";
}

// Gives each test an empty directory that choose() hands to choose_battery as the place to look
// for batteries, so the result does not depend on the machine. Without a call to add_battery()
// there is none to find.
class BatteryChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "launcher-ps-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }
    // Writes the files by which Linux describes a battery under its power supply class, one value
    // per file with a newline.
    void add_battery(int capacity) {
        fs::create_directories(root / "BAT0");
        std::ofstream(root / "BAT0/type") << "Battery\n";
        std::ofstream(root / "BAT0/present") << "1\n";
        std::ofstream(root / "BAT0/status") << "Discharging\n";
        std::ofstream(root / "BAT0/capacity") << capacity << "\n";
    }
    BatteryChoice choose(std::vector<std::string> args, bool forceSimulated = false) {
        Options o;
        std::string error;
        EXPECT_TRUE(parse_options(args, false, o, error)) << error;
        return choose_battery(o, forceSimulated, root.string());
    }
    // Starts from a value no battery reports, so a failed read cannot pass for a real level. The
    // pointer is tested first, so a choice without a battery fails the check and is not
    // dereferenced.
    static int level_of(const BatteryChoice& c) {
        int level = -999;
        EXPECT_TRUE(c.battery && c.battery->level(level));
        return level;
    }
    fs::path root;
};

// Falling back is not an error: error stays empty, the note tells the user, and the simulated
// battery starts at 50.
TEST_F(BatteryChoiceTest, AutoWithoutBatteryFallsBackToSimulatedWithOneNote) {
    BatteryChoice c = choose({});
    EXPECT_TRUE(c.error.empty());
    EXPECT_NE(c.note.find("simulated"), std::string::npos);
    ASSERT_NE(dynamic_cast<osp::rt::SimulatedBattery*>(c.battery.get()), nullptr);
    EXPECT_EQ(level_of(c), 50);
}

TEST_F(BatteryChoiceTest, AutoUsesTheMachinesBattery) {
    add_battery(77);
    BatteryChoice c = choose({});
    EXPECT_TRUE(c.error.empty() && c.note.empty());
    EXPECT_EQ(dynamic_cast<osp::rt::SimulatedBattery*>(c.battery.get()), nullptr);
    EXPECT_EQ(level_of(c), 77);
}

// A battery at 77 is present, yet --level or --charging under auto selects the simulated one, with
// no note since the user asked for it.
TEST_F(BatteryChoiceTest, SimulatedStateAsksForTheSimulatedBattery) {
    add_battery(77);
    BatteryChoice c = choose({"--level=3", "--charging"});
    EXPECT_TRUE(c.error.empty() && c.note.empty());
    auto* sim = dynamic_cast<osp::rt::SimulatedBattery*>(c.battery.get());
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(sim->current_level(), 3);
    EXPECT_TRUE(sim->is_charging());
    EXPECT_EQ(level_of(choose({"--battery=sim", "--level=100"})), 100);
}

// The first check must run before add_battery(), while the directory is still empty. The last
// shows that a simulated level is refused even when a system battery exists.
TEST_F(BatteryChoiceTest, SystemNeedsABatteryAndNoSimulatedState) {
    EXPECT_NE(choose({"--battery=system"}).error.find("no battery"), std::string::npos);
    add_battery(40);
    EXPECT_EQ(level_of(choose({"--battery=system"})), 40);
    EXPECT_FALSE(choose({"--battery=system", "--level=3"}).error.empty());
}

// The forced flag wins over the present battery at 40: the level is 12 when given and 50
// otherwise. Asking for the system battery as well is a contradiction and gives an error.
TEST_F(BatteryChoiceTest, ScriptsAlwaysSimulate) {
    add_battery(40);
    EXPECT_EQ(level_of(choose({"--level=12"}, true)), 12);
    EXPECT_EQ(level_of(choose({}, true)), 50);
    EXPECT_FALSE(choose({"--battery=system"}, true).error.empty());
}
