// SPDX-License-Identifier: MIT
// Low and critical warnings: when they are due (a table), what reaches a
// notification server on a private bus as the battery falls and the charger
// comes, and how the critical command runs.
#include "ServiceSession.h"
#include "StderrCapture.h"

#include "loop/EventLoop.h"
#include "services/notify/CommandRunner.h"
#include "services/notify/WarningPolicy.h"
#include "services/ServiceHost.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>

using osp::rt::WarningPolicy;
using osp::rt::power::PowerSummary;

namespace {

// Each step: level, charging, and what the policy says ("" nothing, "low",
// "critical", "withdraw").
struct Step {
    int level;
    bool charging;
    const char* says;
};

// Each row is a history, since what the policy says depends on what it said before. At a low level
// of 20, going 20, 22, 20 warns once but 20, 23, 20 warns twice, so the level re-arms somewhere
// above 22. The time passed is 0 throughout, which leaves level and charger as the only causes of
// a change.
TEST(WarningPolicy, WarnsOncePerCrossingAndIsWithdrawnByTheCharger) {
    struct Case {
        const char* name;
        // A level of 0 means off, not "warn at 0": the last row reads 0 % with both levels off and
        // still expects nothing.
        int low, critical;
        std::vector<Step> steps;
    } cases[] = {
        {"a slow fall",
         20,
         5,
         {{25, false, ""},
          {21, false, ""},
          {20, false, "low"},
          {19, false, ""},
          {6, false, ""},
          {5, false, "critical"},
          {3, false, ""},
          {3, true, "withdraw"},
          {3, true, ""}}},
        {"straight past both: critical only", 20, 5, {{50, false, ""}, {4, false, "critical"}, {3, false, ""}}},
        {"a reading wavering at the level warns once",
         20,
         5,
         {{20, false, "low"}, {21, false, ""}, {20, false, ""}, {22, false, ""}, {20, false, ""}}},
        {"climbing well above re-arms", 20, 5, {{20, false, "low"}, {23, false, ""}, {20, false, "low"}}},
        {"the charger re-arms; unplugged below, warns again",
         20,
         5,
         {{15, false, "low"}, {15, true, "withdraw"}, {15, false, "low"}}},
        {"charging below the level never warns", 20, 5, {{10, true, ""}, {3, true, ""}}},
        {"the charger without a warning withdraws nothing", 20, 5, {{50, false, ""}, {50, true, ""}}},
        {"starting below warns", 20, 5, {{12, false, "low"}}},
        {"0 turns a level off", 0, 5, {{15, false, ""}, {5, false, "critical"}}},
        {"both off", 0, 0, {{1, false, ""}, {0, false, ""}}},
    };
    for (const Case& c : cases) {
        // A fresh policy for each row, kept through its steps, so no warning carries over from one
        // row to the next.
        WarningPolicy policy(c.low, c.critical);
        for (const Step& s : c.steps) {
            PowerSummary st;
            st.present = true;
            st.level = s.level;
            st.charging = s.charging;
            auto a = policy.update(st, 0);
            // Folds the flags into one word, tested in the order withdraw, critical, low. An empty
            // word means that none of the three was set.
            std::string got = a.withdraw ? "withdraw" : a.critical ? "critical" : a.low ? "low" : "";
            EXPECT_EQ(got, s.says) << c.name << ", at " << s.level << (s.charging ? " charging" : "");
        }
    }
    // No reading yet: nothing.
    WarningPolicy policy(20, 5);
    // A default summary stands for the time before the first reading. The result is compared as a
    // whole with empty Actions, not through the words used in the table.
    EXPECT_EQ(policy.update(PowerSummary{}, 0), WarningPolicy::Actions{});
}

// The critical command: at most once per fall below the critical level,
// however the charger flaps.
TEST(WarningPolicy, RunsTheCriticalCommandOncePerFall) {
    // The warning and the command are expected separately because they re-arm differently: with
    // the charger pulled again at 6000 ms the warning comes back, but the command does not.
    struct TimedStep {
        // The policy is handed the time with each reading, so a minute on the charger costs the
        // test no waiting.
        std::int64_t ms;
        int level;
        bool charging;
        bool critical, command;
    };
    struct Case {
        const char* name;
        // The numbers sit around two limits. On the charger from 1000 to 61000 ms is exactly 60 s
        // and re-arms the command, while 3 s at a time does not. With the critical level at 5, a
        // climb to 8 re-arms it and one to 7 does not.
        std::vector<TimedStep> steps;
    } cases[] = {
        {"a charger flapping every few seconds",
         {{0, 4, false, true, true},
          {3000, 4, true, false, false},
          {6000, 4, false, true, false},
          {9000, 4, true, false, false},
          {12000, 3, false, true, false}}},
        {"a charger that stayed in a minute re-arms",
         {{0, 4, false, true, true}, {1000, 4, true, false, false}, {61000, 4, false, true, true}}},
        {"so does a minute on the charger seen while still charging",
         {{0, 4, false, true, true},
          {1000, 4, true, false, false},
          {70000, 4, true, false, false},
          {80000, 4, false, true, true}}},
        {"climbing past the margin re-arms",
         {{0, 5, false, true, true}, {1000, 8, false, false, false}, {2000, 5, false, true, true}}},
        {"climbing by less does not",
         {{0, 5, false, true, true},
          {1000, 6, true, false, false},
          {2000, 7, true, false, false},
          {3000, 5, false, true, false}}},
    };
    for (const Case& c : cases) {
        // Every row starts at 4 or 5 %, at or below the critical level of 5, so its first step
        // both warns and runs the command. The later steps show what may repeat.
        WarningPolicy policy(20, 5);
        for (const TimedStep& s : c.steps) {
            PowerSummary st;
            st.present = true;
            st.level = s.level;
            st.charging = s.charging;
            auto a = policy.update(st, s.ms);
            EXPECT_EQ(a.critical, s.critical) << c.name << ", at " << s.ms << " ms";
            EXPECT_EQ(a.command, s.command) << c.name << ", at " << s.ms << " ms";
        }
    }
}

// A file that does not exist yet counts as 0 lines, because the first getline fails. That lets the
// tests poll it before the command has run.
int lines_in(const std::string& path) {
    std::ifstream in(path);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

class Warnings : public ServiceSession {};

TEST_F(Warnings, AFallingBatteryWarnsLowThenCriticalOnceAndTheChargerWithdrawsBoth) {
    // The command appends one line per run, so the number of lines in this file is the number of
    // runs.
    const std::string ran = dir + "/ran";
    warnings.criticalCommand = {"/bin/sh", "-c", "echo ran >> " + ran};
    desktop->serve_notifications();
    Start(25);
    // Of these levels 19 and 4 are expected to warn, as the first ones seen past the low and the
    // critical level. 18, 12 and 6 lie between the two and must stay silent.
    for (int level : {22, 19, 18, 12, 6, 4}) SetLevel(level);
    ASSERT_TRUE(desktop->wait_for([&] { return desktop->notified.size() >= 2; })) << desktop->notified.size();
    // One more fall below the critical level, which must add neither a notification nor a run.
    // Both counts are checked further down, after the charger has come, so that a late extra one
    // has had time to show.
    SetLevel(3);
    ASSERT_TRUE(desktop->wait_for([&] { return lines_in(ran) >= 1; }));

    // low and critical refer to entries inside the list. They are last read before the third
    // notification is added, which could move the entries if the list reallocates.
    const auto& low = desktop->notified[0];
    EXPECT_EQ(low.app, "Zelvora");
    EXPECT_EQ(low.summary, "Battery low");
    EXPECT_EQ(low.icon, "battery-low");
    // The body must give the level at which the warning was raised, not one of the later readings.
    EXPECT_NE(low.body.find("19 %"), std::string::npos) << low.body;
    // In the desktop notification protocol urgency 1 is normal and 2 is critical, and a timeout of
    // 0 means the notification does not expire.
    EXPECT_EQ(low.urgency, 1);
    const auto& critical = desktop->notified[1];
    EXPECT_EQ(critical.summary, "Battery critically low");
    EXPECT_NE(critical.body.find("4 %"), std::string::npos) << critical.body;
    EXPECT_EQ(critical.urgency, 2);
    EXPECT_EQ(critical.timeout, 0) << "a critical warning stays until withdrawn";

    SetCharger(true);
    ASSERT_TRUE(desktop->wait_for([&] { return desktop->closed.size() >= 2; }));
    EXPECT_EQ(desktop->closed, (std::vector<std::uint32_t>{low.id, critical.id}));
    EXPECT_EQ(desktop->notified.size(), 2u) << "18, 12 and 3 % warned again";
    EXPECT_EQ(lines_in(ran), 1) << "the critical command ran more than once";

    // Unplugged still at 3 % within the minute: warned again, but the
    // command (a suspend, say) is not run again for the same fall.
    SetCharger(false);
    // The withdrawal re-armed the warning, so this third one can be waited for. A second run of
    // the command must not happen and cannot be waited for, hence the settling before the lines
    // are counted.
    ASSERT_TRUE(desktop->wait_for([&] { return desktop->notified.size() >= 3; }));
    Settle();
    EXPECT_EQ(desktop->notified[2].summary, "Battery critically low");
    EXPECT_EQ(desktop->notified[2].replaces, 0u) << "the withdrawn one is gone; nothing to replace";
    EXPECT_EQ(lines_in(ran), 1);
}

// Numbers the server gave are forgotten once they can mean another
// program's notification: the server closed ours, or another server came.
TEST_F(Warnings, ClosesNoNotificationButItsOwnAfterTheServerClosedOrRestarted) {
    desktop->serve_notifications();
    Start(25);
    SetLevel(15);
    ASSERT_TRUE(desktop->wait_for([&] { return desktop->notified.size() == 1; }));
    // The server has the call by now, but the service learns the number of its notification only
    // from the answer. Settle first, so that the closing signal names a number it already knows.
    Settle();
    // Dismissed on the server; the next charger closes nothing.
    desktop->emit_closed(desktop->notified[0].id);
    // Lets the closing signal be handled before the charger comes; the other way round the service
    // would still hold the number and could rightly close it.
    Settle();
    SetCharger(true);
    Settle();
    // The message is evaluated only when the check fails, and then closed has a first entry to
    // print.
    EXPECT_TRUE(desktop->closed.empty()) << "closed " << desktop->closed[0];

    // Warned again, then the server restarts and numbers from 1; another
    // program's notification gets the number ours had.
    SetCharger(false);
    // Still at 15 %: the charger re-armed the low warning, so pulling it is enough to warn again.
    ASSERT_TRUE(desktop->wait_for([&] { return desktop->notified.size() == 2; }));
    Settle();
    // A bus name has one owner at a time, so the old server gives it up before the new one asks
    // for it.
    desktop->release("org.freedesktop.Notifications");
    std::unique_ptr<Desktop> restarted = Another();
    restarted->serve_notifications();
    // sd-bus takes an array as its element count followed by the elements, so the two plain zeros
    // are an empty action list and empty hints. 0u replaces no earlier notification, and -1 leaves
    // the timeout to the server.
    sd_bus_message* m = restarted->call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                        "org.freedesktop.Notifications", "Notify", "susssasa{sv}i", "mail", 0u, "",
                                        "New mail", "", 0, 0, -1);
    std::uint32_t theirs = 0;
    ASSERT_TRUE(m && sd_bus_message_read(m, "u", &theirs) >= 0);
    sd_bus_message_unref(m);
    ASSERT_EQ(theirs, 1u);
    SetCharger(true);
    Settle();
    // The value is not read: this is a round trip to the tray item of this very process, made
    // after the charger came and before closed is checked. Unreferencing a null message is
    // allowed, so a missing answer does no harm here.
    m = restarted->get_property("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1", "/StatusNotifierItem",
                                "org.kde.StatusNotifierItem", "Id");
    sd_bus_message_unref(m);
    EXPECT_TRUE(restarted->closed.empty()) << "closed the mail notification";
}

// The server numbers a warning only after the charger came and went and
// came again: neither of ours stays on the screen while charging.
TEST_F(Warnings, WarningsAnsweredLateAreClosedWhenTheChargerCameMeanwhile) {
    desktop->serve_notifications();
    // The server records each Notify call but holds back its answer, so the service has
    // notifications on the screen whose numbers it does not know yet.
    desktop->holdNotify = true;
    Start(30);
    SetLevel(4);
    ASSERT_TRUE(desktop->wait_for([&] { return desktop->notified.size() == 1; }));
    SetCharger(true);
    SetCharger(false);  // warned again, before the first answer
    ASSERT_TRUE(desktop->wait_for([&] { return desktop->notified.size() == 2; }));
    SetCharger(true);
    // The charger has to be handled while both answers are still held; otherwise this would be an
    // ordinary withdrawal by number.
    Settle();
    desktop->answer_held();
    ASSERT_TRUE(desktop->wait_for([&] { return desktop->closed.size() >= 2; }, 5000))
        << "closed " << desktop->closed.size() << " of 2";
    // The order in which the two are closed is left open, so sort before comparing.
    std::sort(desktop->closed.begin(), desktop->closed.end());
    EXPECT_EQ(desktop->closed, (std::vector<std::uint32_t>{1, 2}));
}

// Error text from other programs reaches our stderr with its control
// characters spelled out, never as escape sequences.
TEST_F(Warnings, OutsideErrorTextIsEscapedOnStandardError) {
    // The bytes c2 9b are UTF-8 for U+009B, a control character that some terminals take as the
    // start of an escape sequence. The literal is split after it because a hex escape swallows
    // every hex digit that follows: joined up, the 2 of "2J" would become part of the escape.
    desktop->notifyError = "broken \x1b]0;owned\x07\nzelvora: forged line \xc2\x9b"
                           "2J";
    desktop->registerError = "no \x1b[2Jwatcher";
    desktop->serve_notifications();
    desktop->serve_watcher();
    // The capture begins before the service starts, as both errors may be printed while it does.
    osp::test::StderrCapture captured;
    Start(15);
    // The two errors come from two calls, answered in either order: wait
    // for both lines.
    const bool asked = desktop->wait_for(
        [&] { return !desktop->notified.empty() && captured.has("forged line") && captured.has("watcher)"); });
    Settle();
    std::string err = captured.restore();
    ASSERT_TRUE(asked) << err;
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
    EXPECT_EQ(err.find("\xc2\x9b"), std::string::npos) << err;
    // The newline inside the error must come out as \x0a. That keeps the forged text within its
    // own line, and the count below then finds two lines, one per error.
    EXPECT_NE(err.find("(broken \\x1b]0;owned\\x07\\x0azelvora: forged line \\xc2\\x9b2J)"), std::string::npos) << err;
    EXPECT_NE(err.find("(no \\x1b[2Jwatcher)"), std::string::npos) << err;
    int lines = 0;
    for (char c : err) lines += c == '\n';
    EXPECT_EQ(lines, 2) << err;
}

// No server is set up here, so both the low and the critical warning fail to be shown. The failure
// may be told once, and it must not hold back the command.
TEST_F(Warnings, WithoutANotificationServerOneLineAndTheCommandStillRuns) {
    const std::string ran = dir + "/ran";
    warnings.criticalCommand = {"/bin/sh", "-c", "echo ran >> " + ran};
    const std::string noServer = "no notification server answers";
    osp::test::StderrCapture captured;
    Start(30);
    SetLevel(15);
    SetLevel(4);
    // The bus's answer that nobody serves notifications may take a while
    // (it may try to start one first): wait for the line itself.
    bool done = desktop->wait_for([&] { return lines_in(ran) >= 1 && captured.has(noServer); });
    // With nothing on the screen, the withdrawal must not bring a second complaint either.
    SetCharger(true);
    Settle();
    std::string err = captured.restore();
    ASSERT_TRUE(done) << err;
    std::size_t first = err.find(noServer);
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(noServer, first + 1), std::string::npos) << "said twice:\n" << err;
}

// The warning says the time left when the power summary knows it.
TEST_F(Warnings, TheWarningGivesTheTimeLeft) {
    osp::rt::EventLoop loop(std::make_unique<osp::rt::RealClock>());
    // Replaces the fixture's desktop with one that runs this loop while it waits. Service and
    // server share a thread, so without it wait_for would give the service no chance to send.
    desktop = std::make_unique<Desktop>([&] { loop.wait_and_dispatch(loop.now_ms() + 5); });
    desktop->serve_notifications();
    std::string why;
    auto sessionBus = osp::rt::open_session_bus("zelvora", &why);
    ASSERT_TRUE(sessionBus) << why;
    auto service = osp::rt::make_battery_warnings(sessionBus, warnings);
    // The least a service needs to be started: fixed answers, and requests that do nothing.
    struct NoHost : osp::rt::ServiceHost {
        bool start_hidden() const override { return false; }
        bool window_can_hide() const override { return false; }
        bool window_shown() const override { return true; }
        void show_window(bool) override {}
        bool can_open_settings() const override { return false; }
        void open_settings() override {}
        void quit() override {}
    } host;
    service->start(loop, host);
    PowerSummary s = osp::rt::power::simulated_summary(18, false);
    s.minutesLeft = 47;
    service->battery(s);
    ASSERT_TRUE(desktop->wait_for([&] { return !desktop->notified.empty(); }));
    EXPECT_EQ(desktop->notified[0].body, "18 % left, about 47min.");
    // host is declared after service and would be destroyed before it. Ending the service here
    // lets it go while its host, loop and bus still exist.
    service.reset();
}

// The command on its own loop: failures are reported, output goes to stderr,
// and a run still going is not doubled.
class CriticalCommand : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "critical-command-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Runs argv and waits for it to be reaped; what our stderr got.
    std::string run(std::vector<std::string> argv, bool* started = nullptr) {
        osp::rt::EventLoop loop(std::make_unique<osp::rt::RealClock>());
        osp::rt::CommandRunner runner(std::move(argv), "zelvora");
        runner.attach(loop);
        // gtest captures at the level of the file descriptor, so output of the child that inherits
        // it is caught along with the runner's own messages.
        testing::internal::CaptureStderr();
        bool ok = runner.run();
        for (int i = 0; i < 2000 && runner.running(); ++i) loop.wait_and_dispatch(loop.now_ms() + 10);
        EXPECT_FALSE(runner.running()) << "never reaped";
        if (started) *started = ok;
        return testing::internal::GetCapturedStderr();
    }
    std::string dir;
};

TEST_F(CriticalCommand, ReportsWhatWentWrongAndPassesItsOutputOn) {
    bool started = false;
    // The line echoed to stdout is expected here too, which shows that both outputs of the command
    // go to our stderr. A command that succeeds adds no message.
    EXPECT_EQ(run({"/bin/sh", "-c", "echo out; echo err >&2"}, &started), "out\nerr\n");
    EXPECT_TRUE(started);
    EXPECT_EQ(run({"/bin/sh", "-c", "exit 3"}), "zelvora: critical battery command '/bin/sh' failed (exit status 3)\n");
    EXPECT_EQ(run({"/bin/sh", "-c", "kill -9 $$"}),
              "zelvora: critical battery command '/bin/sh' was ended by signal 9 (Killed)\n");
    // A program that cannot be run makes run() itself return false, whereas a bad exit status is
    // known only once the child is reaped.
    std::string err = run({dir + "/no-such-program"}, &started);
    EXPECT_FALSE(started);
    EXPECT_NE(err.find("'" + dir + "/no-such-program' cannot run: No such file or directory"), std::string::npos)
        << err;
    EXPECT_EQ(run({"/bin/sh", "-c", "read x; echo \"read '$x'\""}), "read ''\n") << "stdin is /dev/null";
}

TEST_F(CriticalCommand, IsNotStartedAgainWhileItRuns) {
    const std::string fifo = dir + "/fifo";
    // Opening a fifo to read blocks until someone opens it to write, so the shell runs for exactly
    // as long as the test wants, with no sleeps.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    osp::rt::EventLoop loop(std::make_unique<osp::rt::RealClock>());
    osp::rt::CommandRunner runner({"/bin/sh", "-c", "read x < " + fifo}, "zelvora");
    runner.attach(loop);
    ASSERT_TRUE(runner.run());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(runner.run());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("still running"), std::string::npos) << err;
    // The open waits in turn for the shell to open its end. The temporary stream is flushed and
    // closed at the end of the statement, which lets the shell's read finish.
    std::ofstream(fifo) << "go\n";
    for (int i = 0; i < 2000 && runner.running(); ++i) loop.wait_and_dispatch(loop.now_ms() + 10);
    EXPECT_FALSE(runner.running());
    EXPECT_TRUE(runner.run()) << "runs again once the last one ended";
    // The second run has to be released and reaped as well, or a shell would be left waiting on
    // the fifo when the folder is removed.
    std::ofstream(fifo) << "go\n";
    for (int i = 0; i < 2000 && runner.running(); ++i) loop.wait_and_dispatch(loop.now_ms() + 10);
}

}  // namespace
