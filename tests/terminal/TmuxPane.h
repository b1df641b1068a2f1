// SPDX-License-Identifier: MIT
// A command running in a detached tmux session of its own (a private server
// socket, no user configuration), for tests that need a real terminal.
#pragma once

#include <string>

class TmuxPane {
public:
    // Whether tmux can be run here at all.
    static bool available();
    TmuxPane(int cols, int rows, const std::string& shellCommand);
    ~TmuxPane();

    // The visible text; with escapes, the attributes too.
    std::string capture(bool escapes = false) const;
    // The scrollback and the visible text.
    std::string capture_all() const;
    // Polls the screen until it holds text; false after timeoutMs.
    bool wait_for(const std::string& text, int timeoutMs = 10000) const;
    // tmux key names ("F1", "Down", "Enter") or, literal, characters as typed.
    void keys(const std::string& names) const;
    void type(const std::string& text) const;
    // A tmux format of the pane, e.g. "#{alternate_on}".
    std::string format(const std::string& fmt) const;
    void resize(int cols, int rows) const;

private:
    std::string tmux(const std::string& args) const;
    std::string dir_;
    std::string socket_;
    std::string config_;
};

// s in single quotes for sh.
std::string shell_quote(const std::string& s);
