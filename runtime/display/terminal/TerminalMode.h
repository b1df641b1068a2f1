// SPDX-License-Identifier: MIT
// The terminal taken over for a full-screen view: alternate screen, cursor
// hidden, no line wrap, raw input without echo, mouse reports on. Given
// back on every way out: the destructor, exit(), a sanitizer's report, the
// crash signals (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) and the other
// signals that end a process
// by default (SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGPIPE...), whose handler
// restores with async-signal-safe calls and then re-raises with the default
// action. SIGTSTP gives the terminal back and stops; SIGCONT takes it again
// and makes resize_fd() readable for a full redraw, as SIGWINCH does.
// Meanwhile standard error, when it is the terminal, is kept aside and
// printed once the terminal is given back.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace osp::rt::term {

class TerminalMode {
public:
    // Null with why when in/out are not terminals or one is taken over already.
    static std::unique_ptr<TerminalMode> enter(int in, int out, std::string* why);
    ~TerminalMode();
    TerminalMode(const TerminalMode&) = delete;
    TerminalMode& operator=(const TerminalMode&) = delete;

    int in() const { return in_; }
    // Readable after the terminal changed size, after it was taken again on
    // SIGCONT, or when a SIGTSTP asks the loop to stop.
    int resize_fd() const { return resizeRead_; }
    struct Wake {
        bool redraw = false;     // anything: draw it all again
        bool stop = false;       // SIGTSTP from outside: call stop_now()
        bool continued = false;  // taken again after a stop
    };
    // Empties resize_fd() and says what came.
    Wake take_wake();
    // Gives the terminal back and stops the process, as a SIGTSTP asked;
    // returns once continued.
    void stop_now();
    // Ctrl+Z: stops the job as the shell expects; the stop then comes as
    // kill -TSTP does (resize_fd() readable with stop set). False, and
    // nothing done, without a shell to continue it (as the terminal does).
    bool suspend() const;
    // The terminal is ours now (false while given back, or continued in the
    // background).
    bool taken() const;
    // Columns and rows now (80x24 when the terminal does not say).
    void size(int& cols, int& rows) const;
    // Writes all of s (retrying partial writes); false when the terminal is gone.
    // Nothing is written while the terminal is given back for a stop.
    bool write_all(std::string_view s) const;
    // Lets go of kept standard error that will not be printed (its middle),
    // so a flood of it does not grow without end; call now and then.
    void bound_kept() const;

private:
    TerminalMode(int in, int out, int resizeRead) : in_(in), out_(out), resizeRead_(resizeRead) {}
    int in_, out_, resizeRead_;
};

}  // namespace osp::rt::term
