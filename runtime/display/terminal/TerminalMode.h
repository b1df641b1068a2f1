// The terminal taken over for a full-screen view: alternate screen, cursor
// hidden, no line wrap, raw input without echo. Given back on every way out:
// the destructor, exit(), and the crash signals (SIGSEGV, SIGABRT, SIGBUS,
// SIGFPE, SIGILL), whose handler restores with async-signal-safe calls and
// then re-raises with the default action. SIGWINCH makes resize_fd() readable.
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
    // Readable after the terminal changed size.
    int resize_fd() const { return resizeRead_; }
    // Empties resize_fd(); true when a resize was signalled since the last call.
    bool take_resize();
    // Columns and rows now (80x24 when the terminal does not say).
    void size(int& cols, int& rows) const;
    // Writes all of s (retrying partial writes); false when the terminal is gone.
    bool write_all(std::string_view s) const;

private:
    TerminalMode(int in, int out, int resizeRead) : in_(in), out_(out), resizeRead_(resizeRead) {}
    int in_, out_, resizeRead_;
};

} // namespace osp::rt::term
