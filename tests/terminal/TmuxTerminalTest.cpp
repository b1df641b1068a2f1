// SPDX-License-Identifier: MIT
// The terminal display for real: the test application in a tmux pane,
// driven with keys, read back as text, and the terminal checked afterwards.
#include "TmuxPane.h"
#include "CommandOutput.h"

#include "display/terminal/TextWidth.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <algorithm>
#include <cstdio>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The mouse as xterm's SGR reports typed into a pane (cells from 0): where
// a text shows, a report, a click on a text.
std::pair<int, int> find_on(const TmuxPane& pane, const std::string& text) {
    std::istringstream lines(pane.capture());
    std::string line;
    for (int row = 0; std::getline(lines, line); ++row)
        if (std::size_t at = line.find(text); at != std::string::npos)
            return {osp::rt::term::text_width(line.substr(0, at)), row};
    return {-1, -1};
}

void mouse_report(const TmuxPane& pane, int button, int col, int row, bool release) {
    char seq[48];
    std::snprintf(seq, sizeof seq, "\x1b[<%d;%d;%d%c", button, col + 1, row + 1, release ? 'm' : 'M');
    std::string hex = "-H";
    for (const char* p = seq; *p; ++p) {
        char h[4];
        std::snprintf(h, sizeof h, " %02x", static_cast<unsigned char>(*p));
        hex += h;
    }
    pane.keys(hex);
}

// Pressed and let go on the text's second cell; false when it is not shown.
bool click_on(const TmuxPane& pane, const std::string& text) {
    const auto [col, row] = find_on(pane, text);
    if (row < 0) return false;
    mouse_report(pane, 0, col + 1, row, false);
    mouse_report(pane, 0, col + 1, row, true);
    return true;
}

bool shows(const TmuxPane& pane, const std::string& text) { return pane.capture().find(text) != std::string::npos; }

class TmuxTerminal : public testing::Test {
protected:
    void SetUp() override {
        if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed (scripts/deps.sh --test installs it)";
        char tmpl[] = "/tmp/osp-term-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir_ = tmpl;
    }
    void TearDown() override {
        pane_.reset();
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }

    // The harness between two snapshots of the tty settings, its status
    // written down, then a pause so the pane stays to be read.
    void start(const std::string& env, const std::string& args = "", int cols = 80, int rows = 24) {
        run_in_pane(env + " " + shell_quote(TERM_HARNESS) + " " + shell_quote(dir_) + "/data " + args, "Test app", cols,
                    rows);
    }

    // program (with its arguments) between the snapshots, as start() runs the harness.
    void run_in_pane(const std::string& program, const std::string& shows, int cols = 80, int rows = 24) {
        std::string q = shell_quote(dir_);
        std::string cmd =
            "cd " + q + " && stty -g > before && env LANG=C.UTF-8 " + program +
            "; echo $? > status.tmp; stty -g > after; mv status.tmp status; echo RUN-ENDED; exec sleep 600";
        pane_ = std::make_unique<TmuxPane>(cols, rows, cmd);
        ASSERT_TRUE(pane_->wait_for(shows)) << pane_->capture();
    }

    // The exit status once the harness has ended ("" after timeoutMs).
    std::string status(int timeoutMs = 10000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            std::string s = read_file(dir_ + "/status");
            if (!s.empty()) return s.substr(0, s.find('\n'));
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        return "";
    }

    int pid() { return std::atoi(read_file(dir_ + "/pid").c_str()); }

    // Polls until pred holds; false after a generous while.
    static bool eventually(const std::function<bool()>& pred) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        return true;
    }

    void expect_restored() {
        EXPECT_FALSE(read_file(dir_ + "/before").empty());
        EXPECT_EQ(read_file(dir_ + "/after"), read_file(dir_ + "/before")) << "stty settings differ after the run";
        EXPECT_EQ(pane_->format("#{alternate_on}"), "0") << "still on the alternate screen";
        EXPECT_EQ(pane_->format("#{cursor_flag}"), "1") << "cursor still hidden";
        EXPECT_TRUE(pane_->wait_for("RUN-ENDED")) << pane_->capture();
    }

    std::string dir_;
    std::unique_ptr<TmuxPane> pane_;
};

TEST_F(TmuxTerminal, KeysDriveTheApplicationAndQuitRestoresTheTerminal) {
    start("TERM=xterm-256color COLORTERM=truecolor");
    std::string screen = pane_->capture();
    for (const char* text : {"Level", "Ticks", "F1 Other", "F2 Exit", "50 %", "q quit"})
        EXPECT_NE(screen.find(text), std::string::npos) << text << " missing:\n" << screen;
    EXPECT_EQ(pane_->format("#{alternate_on}"), "1");
    EXPECT_EQ(pane_->format("#{cursor_flag}"), "0");

    // The simulated battery's keys.
    pane_->type("+");
    EXPECT_TRUE(pane_->wait_for("51 %")) << pane_->capture();
    pane_->type("]");
    EXPECT_TRUE(pane_->wait_for("61 %")) << pane_->capture();
    pane_->type("c");
    EXPECT_TRUE(pane_->wait_for("Charger events")) << pane_->capture();
    EXPECT_TRUE(pane_->wait_for("yes")) << pane_->capture();

    // F1 opens the other form; the focus starts on the selected button.
    pane_->keys("F1");
    ASSERT_TRUE(pane_->wait_for("Pick one")) << pane_->capture();
    screen = pane_->capture();
    EXPECT_NE(screen.find("( ) Red"), std::string::npos) << screen;
    EXPECT_NE(screen.find("(*) Green"), std::string::npos) << screen;
    pane_->keys("Down");
    pane_->keys("Enter");
    ASSERT_TRUE(pane_->wait_for("Picked Blue")) << pane_->capture();
    EXPECT_NE(pane_->capture().find("(*) Blue"), std::string::npos);
    EXPECT_NE(pane_->capture(true).find("\x1b[7m(*) Blue"), std::string::npos) << "the focused button in reverse video";

    pane_->keys("F1");  // Back
    ASSERT_TRUE(pane_->wait_for("Test app")) << pane_->capture();
    pane_->type("q");
    EXPECT_EQ(status(), "0");
    expect_restored();
}

TEST_F(TmuxTerminal, PlainTerminalMarksFocusWithoutColourAndCtrlCEnds) {
    start("TERM=dumb");
    pane_->type("1");  // the plain alternative to F1
    ASSERT_TRUE(pane_->wait_for("Pick one")) << pane_->capture();
    pane_->keys("Tab");
    EXPECT_TRUE(pane_->wait_for("> ( ) Blue")) << pane_->capture();
    pane_->keys("Up");
    EXPECT_TRUE(pane_->wait_for("> (*) Green")) << pane_->capture();
    std::string styled = pane_->capture(true);
    EXPECT_EQ(styled.find("\x1b[7m"), std::string::npos) << "no reverse video on a dumb terminal";
    EXPECT_EQ(styled.find("38;2;"), std::string::npos) << "no colour on a dumb terminal";
    pane_->keys("C-c");
    EXPECT_EQ(status(), "0");
    expect_restored();
}

TEST_F(TmuxTerminal, ResizeRedrawsTheBoxAtTheNewSize) {
    start("TERM=xterm-256color", "", 80, 24);
    pane_->resize(110, 34);
    auto bottom_width = [&] {
        std::istringstream in(pane_->capture());
        std::string line;
        int width = -1;
        while (std::getline(in, line))
            if (line.rfind("\xE2\x94\x94", 0) == 0) width = osp::rt::term::text_width(line);
        return width;
    };
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (bottom_width() != 110 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(bottom_width(), 110) << pane_->capture();
    pane_->type("q");
    EXPECT_EQ(status(), "0");
    expect_restored();
}

TEST_F(TmuxTerminal, SigtermEndsTheApplicationAndRestores) {
    start("TERM=xterm-256color", "--pid-file=" + shell_quote(dir_ + "/pid"));
    int pid = std::atoi(read_file(dir_ + "/pid").c_str());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(status(), "0");
    expect_restored();
}

TEST_F(TmuxTerminal, CrashSignalsRestoreThenTakeTheDefaultAction) {
    struct Case {
        const char* how;
        int signal;
    } cases[] = {{"SEGV", SIGSEGV}, {"ABRT", SIGABRT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        {
            std::error_code ec;
            std::filesystem::remove(dir_ + "/status", ec);
        }
        // The sanitizers' own crash handlers are off: this checks ours.
        start("TERM=xterm-256color ASAN_OPTIONS=handle_segv=0:handle_abort=0:detect_leaks=0 "
              "UBSAN_OPTIONS=handle_segv=0:handle_abort=0",
              std::string("--crash=") + c.how + ":200");
        EXPECT_EQ(status(), std::to_string(128 + c.signal)) << "killed by the signal itself";
        expect_restored();
    }
}

// Signals that end a process by default: the terminal is restored first,
// with what the runtime wrote to standard error meanwhile.
TEST_F(TmuxTerminal, EndingSignalsRestoreAndPrintWhatStandardErrorGot) {
    struct Case {
        const char* name;
        int signal;
    } cases[] = {{"HUP", SIGHUP}, {"QUIT", SIGQUIT}, {"USR1", SIGUSR1}, {"ALRM", SIGALRM}, {"PIPE", SIGPIPE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::error_code ec;
            std::filesystem::remove(dir_ + "/status", ec);
        }
        start("TERM=xterm-256color", "--pid-file=" + shell_quote(dir_ + "/pid") + " --say=kept-while-up");
        ASSERT_GT(pid(), 0);
        ASSERT_EQ(kill(pid(), c.signal), 0);
        EXPECT_EQ(status(), std::to_string(128 + c.signal)) << "killed by the signal itself";
        expect_restored();
        EXPECT_NE(pane_->capture().find("kept-while-up"), std::string::npos) << pane_->capture();
    }
}

// Standard error written while the view is up would be drawn over it and
// lost with the alternate screen: it is printed after, at most its start and
// its end.
TEST_F(TmuxTerminal, StandardErrorWhileUpIsPrintedAfterwardsStartAndEnd) {
    start("TERM=xterm-256color", "--say=first-kept --say-lines=70000");
    pane_->type("q");
    EXPECT_EQ(status(), "0");
    expect_restored();
    const std::string all = pane_->capture_all();
    EXPECT_NE(all.find("first-kept\nsaid line 1\nsaid line 2\n"), std::string::npos) << all.substr(0, 2000);
    EXPECT_NE(all.find("said line 69999\nsaid line 70000\n"), std::string::npos);
    EXPECT_NE(all.find("bytes of standard error left out"), std::string::npos);
    EXPECT_EQ(all.find("said line 35000\n"), std::string::npos) << "the middle is left out";
    EXPECT_LT(std::count(all.begin(), all.end(), '\n'), 5000) << "more than the start and the end";
}

TEST_F(TmuxTerminal, AnOutsideStopGivesTheTerminalBackAndContinuingTakesItAgain) {
    start("TERM=xterm-256color", "--pid-file=" + shell_quote(dir_ + "/pid") + " --say=kept-before-stop");
    const int p = pid();
    ASSERT_GT(p, 0);
    auto state = [p] {
        std::string stat = read_file("/proc/" + std::to_string(p) + "/stat");
        std::size_t paren = stat.rfind(')');
        return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
    };
    ASSERT_EQ(kill(p, SIGTSTP), 0);
    ASSERT_TRUE(eventually([&] { return state() == 'T'; })) << "not stopped: " << state();
    EXPECT_EQ(pane_->format("#{alternate_on}"), "0") << "stopped on the alternate screen";
    EXPECT_EQ(pane_->format("#{cursor_flag}"), "1") << "stopped with the cursor hidden";
    EXPECT_TRUE(pane_->wait_for("kept-before-stop")) << pane_->capture();
    // The application heard it went to the background before the stop.
    EXPECT_TRUE(pane_->wait_for("testapp: went to the background")) << pane_->capture();

    ASSERT_EQ(kill(p, SIGCONT), 0);
    EXPECT_TRUE(eventually([&] { return pane_->format("#{alternate_on}") == "1"; }));
    EXPECT_TRUE(pane_->wait_for("Test app")) << "not drawn again:\n" << pane_->capture();
    EXPECT_EQ(pane_->format("#{cursor_flag}"), "0");
    pane_->type("+");  // raw input again: one key, no Enter
    EXPECT_TRUE(pane_->wait_for("51 %")) << pane_->capture();
    pane_->type("q");
    EXPECT_EQ(status(), "0");
    expect_restored();
    EXPECT_TRUE(pane_->wait_for("testapp: back in the foreground")) << pane_->capture();
}

// The launcher's quit signals: a second one ends the process at once, by
// that signal, and the terminal view gives the terminal back first.
TEST_F(TmuxTerminal, ASecondQuitSignalEndsAtOnceAndStillRestoresTheTerminal) {
    const std::string data = dir_ + "/zelvora-data";
    run_in_pane("TERM=xterm-256color " + shell_quote(ZELVORA_EXE) +
                    " --display=terminal --battery=sim --data=" + shell_quote(data),
                "Zelvora");
    const int p = std::atoi(osp::test::command_output("pgrep -f -- " + shell_quote("--data=" + data)).c_str());
    ASSERT_GT(p, 0);
    // Both arrive at once, so the application has no time to end after the first.
    ASSERT_EQ(kill(p, SIGSTOP), 0);
    ASSERT_EQ(kill(p, SIGTERM), 0);
    ASSERT_EQ(kill(p, SIGINT), 0);
    ASSERT_EQ(kill(p, SIGCONT), 0);
    const std::string s = status();
    EXPECT_TRUE(s == "130" || s == "143") << "exit status " << s;
    expect_restored();
}

// The mouse: clicks press softkeys and check buttons, the wheel scrolls the
// list, and the reports are off again once the terminal is the shell's.
// Ctrl+Z stops the job as the shell expects and fg takes the terminal back.
#ifdef ZELVORA_EXE
TEST_F(TmuxTerminal, ClicksPressSoftkeysAndCheckButtonsTheWheelScrollsAndExitTurnsTheMouseOff) {
    const std::string q = shell_quote(dir_);
    pane_ = std::make_unique<TmuxPane>(
        80, 30,
        "cd " + q + " && env LANG=C.UTF-8 TERM=xterm-256color " + shell_quote(ZELVORA_EXE) +
            " --display=terminal --battery=sim --level=55 --data=" + q + "/data; echo $? > status; exec sleep 600");
    ASSERT_TRUE(pane_->wait_for("Talk time")) << pane_->capture();
    EXPECT_EQ(pane_->format("#{mouse_any_flag}"), "1") << "clicks not asked for";
    EXPECT_EQ(pane_->format("#{mouse_sgr_flag}"), "1") << "SGR reports not asked for";

    // A press and a let-go apart is no click; the wheel after it, read in
    // order, shows it was read.
    const auto [scol, srow] = find_on(*pane_, "F1 Settings");
    mouse_report(*pane_, 0, scol, srow, false);
    mouse_report(*pane_, 0, 2, srow - 3, true);

    // The wheel over the list: a notch down hides its first row, one up shows it again.
    const auto [col, row] = find_on(*pane_, "Audio play");
    ASSERT_GE(row, 0) << pane_->capture();
    mouse_report(*pane_, 65, col, row, false);
    EXPECT_TRUE(eventually([&] { return !shows(*pane_, "Talk time"); })) << pane_->capture();
    EXPECT_TRUE(shows(*pane_, "F1 Settings")) << "a press and a let-go apart pressed the softkey";
    mouse_report(*pane_, 64, col, row, false);
    EXPECT_TRUE(pane_->wait_for("Talk time")) << pane_->capture();

    ASSERT_TRUE(click_on(*pane_, "F1 Settings")) << pane_->capture();
    ASSERT_TRUE(pane_->wait_for("(*) Green")) << pane_->capture();
    ASSERT_TRUE(click_on(*pane_, "( ) Violet")) << pane_->capture();
    ASSERT_TRUE(pane_->wait_for("(*) Violet")) << pane_->capture();
    ASSERT_TRUE(click_on(*pane_, "F1 Save")) << pane_->capture();
    ASSERT_TRUE(pane_->wait_for("Talk time")) << pane_->capture();
    EXPECT_TRUE(eventually([&] {
        return read_file(dir_ + "/data/registry.ini").find("GetColour=Violet") != std::string::npos;
    })) << read_file(dir_ + "/data/registry.ini");

    ASSERT_TRUE(click_on(*pane_, "F2 Exit")) << pane_->capture();
    EXPECT_TRUE(eventually([&] { return !read_file(dir_ + "/status").empty(); })) << pane_->capture();
    EXPECT_EQ(read_file(dir_ + "/status"), "0\n");
    EXPECT_EQ(pane_->format("#{mouse_any_flag}"), "0") << "the mouse left on for the shell";
    EXPECT_EQ(pane_->format("#{mouse_sgr_flag}"), "0");
    EXPECT_EQ(pane_->format("#{alternate_on}"), "0");
}

// The history screen in the terminal, on a fake machine battery whose log
// is in the test's own state folder: H opens it, Tab and F2 pick the range,
// Esc or H returns to the application's screen.
TEST_F(TmuxTerminal, HOrEscTogglesTheHistoryScreenAndTabPicksItsRange) {
    namespace fs = std::filesystem;
    const auto write = [&](const std::string& rel, const std::string& text) {
        fs::create_directories(fs::path(dir_ + "/" + rel).parent_path());
        std::ofstream(dir_ + "/" + rel) << text << "\n";
    };
    for (const auto& [file, value] : std::vector<std::pair<std::string, std::string>>{{"type", "Battery"},
                                                                                      {"present", "1"},
                                                                                      {"status", "Discharging"},
                                                                                      {"capacity", "64"},
                                                                                      {"energy_now", "32000000"},
                                                                                      {"energy_full", "50000000"},
                                                                                      {"power_now", "7000000"}})
        write("ps/BAT0/" + file, value);
    write("ps/AC/type", "Mains");
    write("ps/AC/online", "0");
    const std::string q = shell_quote(dir_);
    pane_ = std::make_unique<TmuxPane>(
        80, 30,
        "cd " + q + " && env LANG=C.UTF-8 TERM=xterm-256color OSP_POWER_SUPPLY_ROOT=" + q + "/ps XDG_STATE_HOME=" + q +
            "/state DBUS_SESSION_BUS_ADDRESS=unix:path=" + q + "/no-bus " + shell_quote(ZELVORA_EXE) +
            " --display=terminal --data=" + q + "/data 2>/dev/null; echo $? > status; exec sleep 600");
    ASSERT_TRUE(pane_->wait_for("Talk time")) << pane_->capture();
    pane_->type("H");
    ASSERT_TRUE(pane_->wait_for("Battery history: 24 hours")) << pane_->capture();
    EXPECT_TRUE(shows(*pane_, "F2 7 days")) << pane_->capture();
    EXPECT_FALSE(shows(*pane_, "Talk time"));
    pane_->keys("Tab");
    ASSERT_TRUE(pane_->wait_for("Battery history: 7 days")) << pane_->capture();
    pane_->keys("F2");
    ASSERT_TRUE(pane_->wait_for("Battery history: 30 days")) << pane_->capture();
    // A lone Esc, once the terminal has sent nothing more after it.
    pane_->keys("Escape");
    ASSERT_TRUE(pane_->wait_for("Talk time")) << pane_->capture();
    EXPECT_FALSE(shows(*pane_, "Battery history"));
    // An arrow's sequence is still one key, not an Esc: the screen stays.
    pane_->type("H");
    ASSERT_TRUE(pane_->wait_for("Battery history: 24 hours")) << pane_->capture();
    pane_->keys("Down");
    pane_->keys("Tab");
    ASSERT_TRUE(pane_->wait_for("Battery history: 7 days")) << pane_->capture();
    pane_->type("H");
    ASSERT_TRUE(pane_->wait_for("Talk time")) << pane_->capture();
    EXPECT_FALSE(shows(*pane_, "Battery history"));
    pane_->keys("F2");  // Exit, as the application's softkey again
    EXPECT_TRUE(eventually([&] { return !read_file(dir_ + "/status").empty(); })) << pane_->capture();
    EXPECT_EQ(read_file(dir_ + "/status"), "0\n");
}
#endif

TEST_F(TmuxTerminal, CtrlZStopsTheJobAndFgTakesTheTerminalBack) {
    // An interactive shell with job control, as a user's.
    pane_ = std::make_unique<TmuxPane>(80, 24, "env PS1='$ ' bash --norc --noprofile -i");
    ASSERT_TRUE(pane_->wait_for("$")) << pane_->capture();
    const std::string q = shell_quote(dir_);
    pane_->type("cd " + q + " && LANG=C.UTF-8 TERM=xterm-256color " + shell_quote(TERM_HARNESS) + " " + q +
                "/data --pid-file=" + q + "/pid");
    pane_->keys("Enter");
    ASSERT_TRUE(pane_->wait_for("Test app")) << pane_->capture();
    const std::string proc = "/proc/" + std::to_string(std::atoi(read_file(dir_ + "/pid").c_str())) + "/stat";
    auto state = [&] {
        const std::string stat = read_file(proc);
        const std::size_t paren = stat.rfind(')');
        return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
    };

    pane_->keys("C-z");
    ASSERT_TRUE(eventually([&] { return state() == 'T'; })) << "not stopped: " << state() << "\n" << pane_->capture();
    EXPECT_TRUE(eventually([&] { return pane_->format("#{alternate_on}") == "0"; }))
        << "stopped on the alternate screen";
    EXPECT_EQ(pane_->format("#{cursor_flag}"), "1") << "stopped with the cursor hidden";
    EXPECT_EQ(pane_->format("#{mouse_any_flag}"), "0") << "stopped with the mouse on";
    EXPECT_TRUE(pane_->wait_for("Stopped")) << "the shell did not see the job stop:\n" << pane_->capture();

    pane_->type("fg");
    pane_->keys("Enter");
    EXPECT_TRUE(eventually([&] { return pane_->format("#{alternate_on}") == "1"; })) << pane_->capture();
    EXPECT_TRUE(pane_->wait_for("Test app")) << "not drawn again:\n" << pane_->capture();
    EXPECT_EQ(pane_->format("#{mouse_any_flag}"), "1") << "the mouse not asked for again";
    pane_->type("+");  // raw input again: one key, no Enter
    EXPECT_TRUE(pane_->wait_for("51 %")) << pane_->capture();
    pane_->type("C");  // the charger, as the capital the README names
    EXPECT_TRUE(pane_->wait_for("yes")) << pane_->capture();
    pane_->type("q");
    EXPECT_TRUE(eventually([&] { return read_file(proc).empty(); })) << "did not end:\n" << pane_->capture();
    EXPECT_TRUE(eventually([&] { return pane_->format("#{alternate_on}") == "0"; }));
    EXPECT_EQ(pane_->format("#{mouse_any_flag}"), "0");
}

}  // namespace
