// SPDX-License-Identifier: MIT
// Whole zelvora runs on a fake power_supply tree whose values change while
// it runs (polled every 5 s), with the test's notification server on a
// private session bus and no tray on it.
#include "Desktop.h"
#include "FakePowerSupply.h"
#include "PrivateBus.h"
#include "Process.h"

#include "Autostart.h"
#include "Device.h"
#include "battery/PowerSupplySource.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Starts zelvora as a child process, or calls the launcher's functions directly, and checks what
// comes out: notifications, standard error, exit codes and files. The fixture points the
// environment at a fake battery tree and a private bus; children inherit it, so a variable must be
// set before the process is started. Tests then rewrite the tree or send SIGTERM and wait on the
// Desktop for the effect. The critical command leaves one line per run in a file, which this
// function counts; a file not yet there counts as 0, so it can be polled from the start.
int lines_in(const std::string& path) {
    std::ifstream in(path);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

// Goes on one character after each hit, so overlapping matches count too: "aa" is found twice in
// "aaa".
int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

FakePowerSupply::Files battery(int capacity, const char* status = "Discharging") {
    return {
        {"type", "Battery\n"}, {"capacity", std::to_string(capacity) + "\n"}, {"status", std::string(status) + "\n"}};
}

class ServicesRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        bus = PrivateBus::start(&why);
        // Returns before the environment is touched; TearDown still runs, and unsetting a variable
        // that was never set does no harm.
        if (!bus) GTEST_SKIP() << why;
        dir = bus->dir();
        setenv("OSP_POWER_SUPPLY_ROOT", tree.root().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir + "/xdg").c_str(), 1);
        setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
        // Starts with the charger unplugged; a test that wants it plugged in adds AC again with
        // online 1.
        tree.add("AC", {{"type", "Mains\n"}, {"online", "0\n"}});
        // Prints a line (which must reach zelvora's stderr) and counts its runs.
        script = dir + "/on-critical";
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before anything can run it.
        std::ofstream(script) << "#!/bin/sh\necho critical command ran\necho run >> " << dir << "/ran\n";
        // A newly written file has no execute permission, and zelvora is given the script's path
        // alone as its command.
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
    // 15 s in all; the first wait below adds 5 s more for the process to start.
    const int poll = 5000 + 10000;  // one poll, generously
    tree.add("BAT0", battery(15));
    ASSERT_TRUE(desktop.wait_for([&] { return desktop.notified.size() >= 1; }, poll + 5000)) << "no low warning";
    tree.add("BAT0", battery(3));
    // The notification and the command's file arrive by separate ways, so neither may be taken as
    // a sign of the other.
    ASSERT_TRUE(desktop.wait_for([&] { return desktop.notified.size() >= 2 && lines_in(dir + "/ran") >= 1; }, poll))
        << "no critical warning or no command";
    // The two writes are not one step: a poll between them sees the charger online and the battery
    // still discharging.
    tree.add("AC", {{"type", "Mains\n"}, {"online", "1\n"}});
    tree.add("BAT0", battery(3, "Charging"));
    ASSERT_TRUE(desktop.wait_for([&] { return desktop.closed.size() >= 2; }, poll)) << "not withdrawn";

    proc->kill(SIGTERM);
    ProcessResult r = proc->wait();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Fatal, because the checks below index both entries.
    ASSERT_EQ(desktop.notified.size(), 2u);
    EXPECT_EQ(desktop.notified[0].summary, "Battery low");
    EXPECT_NE(desktop.notified[0].body.find("15 %"), std::string::npos) << desktop.notified[0].body;
    EXPECT_EQ(desktop.notified[1].summary, "Battery critically low");
    // Withdrawn by the ids the server handed out, the low warning first.
    EXPECT_EQ(desktop.closed, (std::vector<std::uint32_t>{desktop.notified[0].id, desktop.notified[1].id}));
    EXPECT_EQ(lines_in(dir + "/ran"), 1);
    // Two lines: the missing tray, said once, and the command's own output.
    EXPECT_EQ(count(r.err, "zelvora: no StatusNotifierWatcher on the session bus"), 1) << r.err;
    EXPECT_EQ(count(r.err, "critical command ran\n"), 1) << r.err;
    // The total makes any further line on standard error a failure, whatever it says.
    EXPECT_EQ(r.errLines(), 2) << r.err;
}

TEST_F(ServicesRun, WithoutASessionBusOneLineAndTheCommandStillRuns) {
    // Nothing listens at this path, so connecting fails at once, unlike the silent bus in the next
    // test.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir + "/no-bus-here").c_str(), 1);
    // Critical from the first reading, so the command is due without a fall to wait for.
    tree.add("BAT0", battery(3));
    auto proc = zelvora();
    Desktop nobody;  // not connected: waits only
    ASSERT_TRUE(nobody.wait_for([&] { return lines_in(dir + "/ran") >= 1; }, 20000));
    proc->kill(SIGTERM);
    ProcessResult r = proc->wait();
    // Later code in this process looks for the bus through the same variable, so the private one
    // is put back.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(count(r.err, "zelvora: no session bus at unix:path=" + dir + "/no-bus-here"), 1) << r.err;
    EXPECT_EQ(count(r.err, "; no tray icon and no battery notifications\n"), 1) << r.err;
    // The missing bus takes one line, checked above by its start and its end; the other is the
    // command's own output.
    EXPECT_EQ(r.errLines(), 2) << r.err;
}

// A bus that takes the connection and never says a word (not even to the
// handshake): SIGTERM still ends zelvora at once.
TEST_F(ServicesRun, EndsPromptlyOnABusThatNeverAnswers) {
    const std::string path = dir + "/silent";
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 8), 0);  // connections wait in the backlog, never accepted
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
    tree.add("BAT0", battery(3));
    auto proc = zelvora();
    // The child got its copy of the environment when it was started, so this does not change the
    // bus it uses.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    Desktop nobody;  // not connected: waits only
    // The command's run shows that zelvora is at work despite the silent bus, so the signal does
    // not merely hit a process still starting.
    ASSERT_TRUE(nobody.wait_for([&] { return lines_in(dir + "/ran") >= 1; }, 20000)) << "never got going";
    const std::int64_t start = monotonic_ms();
    proc->kill(SIGTERM);
    // The limit is well above the 3000 ms allowed below, so a slow end is measured and reported.
    ProcessResult r = proc->wait(10000);
    const std::int64_t took = monotonic_ms() - start;
    // Open until the process has ended: closing it earlier would drop the queued connection, and
    // the bus would no longer be a silent one.
    close(listener);
    EXPECT_EQ(r.exitCode, 0) << "signal " << r.signal << " after " << took << " ms\n" << r.err;
    EXPECT_LT(took, 3000) << "ms to end";
}

// Only the options that mean something for a command are taken with it
// (--low and --critical set the status output's class): the application's,
// the tray's and the critical command alike are refused, in one line.
TEST_F(ServicesRun, StatusRefusesEveryOptionThatDoesNothingThereAndNamesAFullDisk) {
    tree.add("BAT0", battery(50));
    ProcessResult r =
        run_process({ZELVORA_EXE, "--status", "--low=10", "--critical-command=true", "--tray", "--scale=2", "--tray"});
    EXPECT_EQ(r.exitCode, 2);
    // --tray was given twice but is named once, and --low is missing from the list because
    // --status takes it.
    EXPECT_EQ(r.err, "zelvora: --status starts no application; drop --critical-command, --tray, --scale\n");
    r = run_process({ZELVORA_EXE, "--watch=json", "--poll=500", "--critical=3", "--critical-command=true"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "zelvora: --watch starts no application; drop --critical-command\n");
    r = run_process({ZELVORA_EXE, "--autostart=off", "--low=10"});
    EXPECT_EQ(r.exitCode, 2);
    // --low is refused here although --status accepts it: what is allowed depends on the command.
    EXPECT_EQ(r.err, "zelvora: --autostart starts no application; drop --low\n");
    r = run_process({ZELVORA_EXE, "--status=json", "--low=60", "--critical=10"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // 50 % is under --low=60 but above --critical=10, so the class must be low.
    EXPECT_NE(r.out.find("\"class\": \"low\""), std::string::npos) << "--low sets the class: " << r.out;

    // This device opens normally and fails each write with "No space left on device", as a full
    // disk would.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    Process status({ZELVORA_EXE, "--status"}, full);
    close(full);
    r = status.wait();
    // 1 is a failure while running; the refused options above end with 2.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "zelvora: cannot write the battery status to standard output: No space left on device\n");
}

// An entry's Exec line is one line: a path that would break it is refused,
// and one with spaces, quotes or % is quoted as the format says.
TEST_F(ServicesRun, TheAutostartEntryNeverTakesALineFromThePath) {
    using osp::launcher::autostart_off;
    using osp::launcher::autostart_on;
    const std::string entry = dir + "/autostart/zelvora.desktop";
    std::string message;
    // A newline, a carriage return, a terminal control sequence and bytes that are not UTF-8.
    for (const char* evil : {"/opt/x\nExec=sh -c evil #/zelvora", "/opt/x\rExec=evil/zelvora",
                             "/opt/\x1b]0;x\x07/zelvora", "/opt/\xff\xfe/zelvora"}) {
        EXPECT_FALSE(autostart_on(entry, evil, message)) << evil;
        EXPECT_NE(message.find("cannot start zelvora from "), std::string::npos) << message;
        // The refusal names the path, so the message must not carry its control characters on to
        // the terminal.
        EXPECT_EQ(message.find_first_of("\n\r\x1b"), std::string::npos) << message;
        EXPECT_FALSE(std::ifstream(entry)) << "written for " << evil;
    }
    ASSERT_TRUE(autostart_on(entry, "/opt/my \"apps\" 100%/zelvora", message)) << message;
    std::stringstream text;
    text << std::ifstream(entry).rdbuf();
    // In the file each inner quote has two backslashes before it: one from quoting the argument,
    // doubled because a desktop entry's strings escape the backslash itself. A lone % would begin
    // a field code, hence %%.
    EXPECT_NE(text.str().find("\nExec=\"/opt/my \\\\\"apps\\\\\" 100%%/zelvora\" --tray\n"), std::string::npos)
        << text.str();
    EXPECT_TRUE(autostart_off(entry, message)) << message;
    EXPECT_EQ(message, "removed " + entry);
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
    EXPECT_EQ(c.services.size(), 3u) << "tray icon, warnings and the battery history";

    // The launcher's code runs in this process, so changing our own environment is enough for the
    // next call.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir + "/no-bus-here").c_str(), 1);
    c = choose_services(o, *system, "zelvora", "Zelvora");
    EXPECT_NE(c.note.find("; no tray icon and no battery notifications"), std::string::npos) << c.note;
    EXPECT_EQ(c.services.size(), 1u) << "the battery history alone needs no bus";
    o.criticalCommand = "true";
    c = choose_services(o, *system, "zelvora", "Zelvora");
    // One more than the history alone: the command brings the warnings' service back, even with no
    // bus to notify on.
    EXPECT_EQ(c.services.size(), 2u) << "the critical command runs without a bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
}

}  // namespace
