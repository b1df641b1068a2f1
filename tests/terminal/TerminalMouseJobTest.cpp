// The terminal view as a shell user meets it, in a tmux pane: the mouse (the
// xterm SGR reports tmux sends once the view asks for them) presses softkeys
// and check buttons and scrolls the list with the wheel; Ctrl+Z stops the
// job as the shell expects and fg takes the terminal back.
#include "TmuxPane.h"
#include "CommandOutput.h"

#include "display/terminal/TextWidth.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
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

bool eventually(const std::function<bool()>& pred) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    return true;
}

class TerminalMouseJob : public testing::Test {
protected:
    void SetUp() override {
        if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed (scripts/deps.sh --test installs it)";
        char tmpl[] = "/tmp/osp-mouse-XXXXXX";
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

    // The cell (from 0) where text first shows on the pane, -1s when it does not.
    std::pair<int, int> find(const std::string& text) const {
        std::istringstream lines(pane_->capture());
        std::string line;
        for (int row = 0; std::getline(lines, line); ++row)
            if (std::size_t at = line.find(text); at != std::string::npos)
                return {osp::rt::term::text_width(line.substr(0, at)), row};
        return {-1, -1};
    }

    // An SGR mouse report as bytes typed into the pane (cells from 0).
    void report(int button, int col, int row, bool release) const {
        char seq[48];
        std::snprintf(seq, sizeof seq, "\x1b[<%d;%d;%d%c", button, col + 1, row + 1, release ? 'm' : 'M');
        std::string hex = "-H";
        for (const char* p = seq; *p; ++p) {
            char h[4];
            std::snprintf(h, sizeof h, " %02x", static_cast<unsigned char>(*p));
            hex += h;
        }
        pane_->keys(hex);
    }
    void click(const std::string& on) const {
        const auto [col, row] = find(on);
        ASSERT_GE(row, 0) << on << " is not on the pane:\n" << pane_->capture();
        report(0, col + 1, row, false);
        report(0, col + 1, row, true);
    }
    bool shows(const std::string& text) const { return pane_->capture().find(text) != std::string::npos; }

    std::string dir_;
    std::unique_ptr<TmuxPane> pane_;
};

#ifdef ZELVORA_EXE
TEST_F(TerminalMouseJob, ClicksPressSoftkeysAndCheckButtonsTheWheelScrollsAndExitTurnsTheMouseOff) {
    const std::string q = shell_quote(dir_);
    pane_ = std::make_unique<TmuxPane>(
        80, 30,
        "cd " + q + " && env LANG=C.UTF-8 TERM=xterm-256color " + shell_quote(ZELVORA_EXE) +
            " --display=terminal --battery=sim --level=55 --data=" + q + "/data; echo $? > status; exec sleep 600");
    ASSERT_TRUE(pane_->wait_for("Talk time")) << pane_->capture();
    EXPECT_EQ(pane_->format("#{mouse_any_flag}"), "1") << "clicks not asked for";
    EXPECT_EQ(pane_->format("#{mouse_sgr_flag}"), "1") << "SGR reports not asked for";

    // The wheel over the list: a notch down hides its first row, one up shows it again.
    const auto [col, row] = find("Audio play");
    ASSERT_GE(row, 0) << pane_->capture();
    report(65, col, row, false);
    EXPECT_TRUE(eventually([&] { return !shows("Talk time"); })) << pane_->capture();
    report(64, col, row, false);
    EXPECT_TRUE(pane_->wait_for("Talk time")) << pane_->capture();

    // A press and a let-go apart is no click.
    const auto [scol, srow] = find("Settings");
    report(0, scol, srow, false);
    report(0, 2, srow - 3, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nothing to wait for: it must not happen
    EXPECT_TRUE(shows("Talk time")) << pane_->capture();

    click("F1 Settings");
    ASSERT_TRUE(pane_->wait_for("(*) Green")) << pane_->capture();
    click("( ) Violet");
    ASSERT_TRUE(pane_->wait_for("(*) Violet")) << pane_->capture();
    click("F1 Save");
    ASSERT_TRUE(pane_->wait_for("Talk time")) << pane_->capture();
    EXPECT_TRUE(eventually([&] {
        return read_file(dir_ + "/data/registry.ini").find("GetColour=Violet") != std::string::npos;
    })) << read_file(dir_ + "/data/registry.ini");

    click("F2 Exit");
    EXPECT_TRUE(eventually([&] { return !read_file(dir_ + "/status").empty(); })) << pane_->capture();
    EXPECT_EQ(read_file(dir_ + "/status"), "0\n");
    EXPECT_EQ(pane_->format("#{mouse_any_flag}"), "0") << "the mouse left on for the shell";
    EXPECT_EQ(pane_->format("#{mouse_sgr_flag}"), "0");
    EXPECT_EQ(pane_->format("#{alternate_on}"), "0");
}
#endif

TEST_F(TerminalMouseJob, CtrlZStopsTheJobAndFgTakesTheTerminalBack) {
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

} // namespace
