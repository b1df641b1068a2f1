#include "Device.h"

#include "battery/BatterySource.h"
#include "display/Display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

using namespace osp::launcher;
namespace fs = std::filesystem;

TEST(Device, AppNameIsTheLibraryStemInLowerCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"libFoo.so", "foo"},
        {"/opt/apps/libosptestapp.so", "osptestapp"},
        {"build/libBar.so.1.2", "bar"},
        {"Baz.so", "baz"},
        {"./lib.so", "lib"},
        {"plain", "plain"},
    };
    for (auto [path, name] : cases)
        EXPECT_EQ(app_name_of(path), name) << path;
}

TEST(Device, ParentDir) {
    EXPECT_EQ(parent_dir("/a/b/c.so"), "/a/b");
    EXPECT_EQ(parent_dir("c.so"), ".");
    EXPECT_EQ(parent_dir("/c.so"), "/");
}

TEST(Device, DataDirFollowsXdgThenHome) {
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
    if (savedXdg.empty()) unsetenv("XDG_CONFIG_HOME");
    else setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
}

TEST(Device, WithoutADisplayServerOrTerminalAutoIsHeadless) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) GTEST_SKIP() << "run from a terminal: auto would take it";
    EXPECT_NE(choose_display(DisplayMode::Window).error.find("cannot open a window"), std::string::npos);
    EXPECT_NE(choose_display(DisplayMode::Terminal).error.find("cannot use the terminal"), std::string::npos);
    for (DisplayMode m : {DisplayMode::Auto, DisplayMode::Headless}) {
        DisplayChoice c = choose_display(m);
        EXPECT_TRUE(c.error.empty());
        ASSERT_NE(c.display, nullptr);
        EXPECT_STREQ(c.display->name(), "headless");
    }
}

class BatteryChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "launcher-ps-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }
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
    static int level_of(const BatteryChoice& c) {
        int level = -999;
        EXPECT_TRUE(c.battery && c.battery->level(level));
        return level;
    }
    fs::path root;
};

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

TEST_F(BatteryChoiceTest, SimulatedStateAsksForTheSimulatedBattery) {
    add_battery(77);
    BatteryChoice c = choose({"--level=-3", "--charging"});
    EXPECT_TRUE(c.error.empty() && c.note.empty());
    auto* sim = dynamic_cast<osp::rt::SimulatedBattery*>(c.battery.get());
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(sim->current_level(), -3);
    EXPECT_TRUE(sim->is_charging());
    EXPECT_EQ(level_of(choose({"--battery=sim", "--level=130"})), 130);
}

TEST_F(BatteryChoiceTest, SystemNeedsABatteryAndNoSimulatedState) {
    EXPECT_NE(choose({"--battery=system"}).error.find("no battery"), std::string::npos);
    add_battery(40);
    EXPECT_EQ(level_of(choose({"--battery=system"})), 40);
    EXPECT_FALSE(choose({"--battery=system", "--level=3"}).error.empty());
}

TEST_F(BatteryChoiceTest, ScriptsAlwaysSimulate) {
    add_battery(40);
    EXPECT_EQ(level_of(choose({"--level=12"}, true)), 12);
    EXPECT_EQ(level_of(choose({}, true)), 50);
    EXPECT_FALSE(choose({"--battery=system"}, true).error.empty());
}
