// SPDX-License-Identifier: MIT
#include "TmuxPane.h"
#include "CommandOutput.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

// Runs a shell command in a detached tmux server of its own, and lets a test read the screen and
// send input. The constructor makes a temporary folder for the socket and configuration, and the
// later operations go through tmux(), which names both, so the server stays apart from a user's.
// Commands are built as shell text, so paths and free text pass through shell_quote first.
std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

namespace {

std::string run(const std::string& command) { return osp::test::command_output(command); }

}  // namespace

bool TmuxPane::available() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

TmuxPane::TmuxPane(int cols, int rows, const std::string& shellCommand) {
    char tmpl[] = "/tmp/osp-tmux-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("cannot make a folder for the tmux socket");
    dir_ = tmpl;
    socket_ = dir_ + "/sock";
    // No user configuration; history long enough for the tests that read it all.
    config_ = dir_ + "/tmux.conf";
    if (FILE* f = std::fopen(config_.c_str(), "w")) {
        std::fputs("set -g history-limit 20000\n", f);
        std::fclose(f);
    }
    // UTF-8 forced (-u): the pane's text is read back as UTF-8 whatever the test's locale.
    tmux("new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " " + shell_quote(shellCommand));
}

TmuxPane::~TmuxPane() {
    // The server ends while its socket is still in the folder; only then is the folder removed.
    tmux("kill-server");
    {
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing out of the destructor.
        std::filesystem::remove_all(dir_, ec);
    }
}

std::string TmuxPane::tmux(const std::string& args) const {
    return run("tmux -u -f " + shell_quote(config_) + " -S " + shell_quote(socket_) + " " + args + " 2>/dev/null");
}

std::string TmuxPane::capture(bool escapes) const {
    return tmux(std::string("capture-pane -p") + (escapes ? " -e" : ""));
}

std::string TmuxPane::capture_all() const { return tmux("capture-pane -p -S -"); }

bool TmuxPane::wait_for(const std::string& text, int timeoutMs) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The time is checked before each capture, so a timeout of 0 returns false without looking.
    while (std::chrono::steady_clock::now() < until) {
        if (capture().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    return false;
}

// Left unquoted so the shell splits it into arguments: "-H 1b 5b" arrives as an option and two
// bytes.
void TmuxPane::keys(const std::string& names) const { tmux("send-keys " + names); }

// With -l, "Enter" is typed as five letters, not pressed as a key.
void TmuxPane::type(const std::string& text) const { tmux("send-keys -l " + shell_quote(text)); }

std::string TmuxPane::format(const std::string& fmt) const {
    std::string s = tmux("display-message -p " + shell_quote(fmt));
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

void TmuxPane::resize(int cols, int rows) const {
    tmux("resize-window -x " + std::to_string(cols) + " -y " + std::to_string(rows));
}
