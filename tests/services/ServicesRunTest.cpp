// Whole zelvora runs on a fake power_supply tree whose values change while
// it runs (polled every 5 s), with the test's notification server on a
// private session bus and no tray on it.
#include "Desktop.h"
#include "FakePowerSupply.h"
#include "PrivateBus.h"
#include "Process.h"

#include "Device.h"
#include "battery/PowerSupplySource.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace {

int lines_in(const std::string& path) {
    std::ifstream in(path);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

FakePowerSupply::Files battery(int capacity, const char* status = "Discharging") {
    return {{"type", "Battery\n"}, {"capacity", std::to_string(capacity) + "\n"}, {"status", std::string(status) + "\n"}};
}

class ServicesRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        bus = PrivateBus::start(&why);
        if (!bus) GTEST_SKIP() << why;
        dir = bus->dir();
        setenv("OSP_POWER_SUPPLY_ROOT", tree.root().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir + "/xdg").c_str(), 1);
        tree.add("AC", {{"type", "Mains\n"}, {"online", "0\n"}});
        // Prints a line (which must reach zelvora's stderr) and counts its runs.
        script = dir + "/on-critical";
        std::ofstream(script) << "#!/bin/sh\necho critical command ran\necho run >> " << dir << "/ran\n";
        chmod(script.c_str(), 0755);
    }
    void TearDown() override { unsetenv("OSP_POWER_SUPPLY_ROOT"); }
    std::unique_ptr<Process> zelvora(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{ZELVORA_EXE, "--display=headless", "--battery=system", "--data=" + dir + "/data",
                                      "--critical-command=" + script};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<Process>(args);
    }

    FakePowerSupply tree;
    std::unique_ptr<PrivateBus> bus;
    std::string dir, script;
};

TEST_F(ServicesRun, AFallFrom25To3WarnsLowAndCriticalOnceRunsTheCommandOnceAndTheChargerWithdrawsThem) {
    Desktop desktop;
    ASSERT_TRUE(desktop.connected());
    desktop.serve_notifications();
    tree.add("BAT0", battery(25));
    auto proc = zelvora();
    const int poll = 5000 + 10000;  // one poll, generously
    tree.add("BAT0", battery(15));
    ASSERT_TRUE(desktop.wait_for([&] { return desktop.notified.size() >= 1; }, poll + 5000)) << "no low warning";
    tree.add("BAT0", battery(3));
    ASSERT_TRUE(desktop.wait_for([&] { return desktop.notified.size() >= 2 && lines_in(dir + "/ran") >= 1; }, poll))
        << "no critical warning or no command";
    tree.add("AC", {{"type", "Mains\n"}, {"online", "1\n"}});
    tree.add("BAT0", battery(3, "Charging"));
    ASSERT_TRUE(desktop.wait_for([&] { return desktop.closed.size() >= 2; }, poll)) << "not withdrawn";

    proc->kill(SIGTERM);
    ProcessResult r = proc->wait();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(desktop.notified.size(), 2u);
    EXPECT_EQ(desktop.notified[0].summary, "Battery low");
    EXPECT_NE(desktop.notified[0].body.find("15 %"), std::string::npos) << desktop.notified[0].body;
    EXPECT_EQ(desktop.notified[1].summary, "Battery critically low");
    EXPECT_EQ(desktop.closed, (std::vector<std::uint32_t>{desktop.notified[0].id, desktop.notified[1].id}));
    EXPECT_EQ(lines_in(dir + "/ran"), 1);
    // Two lines: the missing tray, said once, and the command's own output.
    EXPECT_EQ(count(r.err, "zelvora: no StatusNotifierWatcher on the session bus"), 1) << r.err;
    EXPECT_EQ(count(r.err, "critical command ran\n"), 1) << r.err;
    EXPECT_EQ(r.errLines(), 2) << r.err;
}

TEST_F(ServicesRun, WithoutASessionBusOneLineAndTheCommandStillRuns) {
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir + "/no-bus-here").c_str(), 1);
    tree.add("BAT0", battery(3));
    auto proc = zelvora();
    Desktop nobody;  // not connected: waits only
    ASSERT_TRUE(nobody.wait_for([&] { return lines_in(dir + "/ran") >= 1; }, 20000));
    proc->kill(SIGTERM);
    ProcessResult r = proc->wait();
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(count(r.err, "zelvora: no session bus at unix:path=" + dir + "/no-bus-here"), 1) << r.err;
    EXPECT_EQ(count(r.err, "; no tray icon and no battery notifications\n"), 1) << r.err;
    EXPECT_EQ(r.errLines(), 2) << r.err;
}

// The launcher's one place that picks the services.
TEST_F(ServicesRun, TheLauncherBuildsTrayAndWarningsOnABusAndOnlyTheCommandWithout) {
    using osp::launcher::choose_services;
    osp::launcher::Options o;
    tree.add("BAT0", battery(50));
    osp::rt::SimulatedBattery sim;
    osp::launcher::ServiceChoice c = choose_services(o, sim, "zelvora", "Zelvora");
    EXPECT_EQ(c.note, "");
    EXPECT_EQ(c.services.size(), 2u) << "tray icon and warnings";
    EXPECT_FALSE(c.power) << "a simulated battery has no time left";
    auto system = osp::rt::make_power_supply_source(tree.root());
    c = choose_services(o, *system, "zelvora", "Zelvora");
    EXPECT_TRUE(c.power) << "a power_supply battery's time left";

    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir + "/no-bus-here").c_str(), 1);
    c = choose_services(o, *system, "zelvora", "Zelvora");
    EXPECT_NE(c.note.find("; no tray icon and no battery notifications"), std::string::npos) << c.note;
    EXPECT_TRUE(c.services.empty());
    o.criticalCommand = "true";
    c = choose_services(o, *system, "zelvora", "Zelvora");
    EXPECT_EQ(c.services.size(), 1u) << "the critical command runs without a bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
}

} // namespace
