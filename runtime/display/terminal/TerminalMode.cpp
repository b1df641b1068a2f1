#include "display/terminal/TerminalMode.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace osp::rt::term {
namespace {

// Alternate screen with the cursor hidden and wrapping off (a full last
// column must not scroll), and the sequence that undoes it.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[H\x1b[2J";
constexpr char kLeave[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kCrashCount = int(sizeof kCrashSignals / sizeof kCrashSignals[0]);

// What the handlers need, written only while no handler is installed.
struct Saved {
    volatile sig_atomic_t active = 0;
    int in = -1, out = -1;
    int resizeWrite = -1;
    termios tio{};
    struct sigaction crash[kCrashCount]{};
    struct sigaction winch{};
};
Saved g;
bool g_atexitSet = false;

// Async-signal-safe: write() and tcsetattr() only.
// A crash must not wait for output to drain; a normal end drops keys typed
// after it, so that they do not land in the shell.
void restore_now(int when) {
    if (!g.active) return;
    g.active = 0;
    ssize_t ignored = write(g.out, kLeave, sizeof kLeave - 1);
    (void)ignored;
    tcsetattr(g.in, when, &g.tio);
}

void on_crash(int sig) {
    restore_now(TCSANOW);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    // Blocked while this handler runs; delivered, with the default action, on return.
    raise(sig);
}

void on_winch(int) {
    int saved = errno;
    if (g.resizeWrite >= 0) {
        ssize_t ignored = write(g.resizeWrite, "w", 1);  // a full pipe already says "resized"
        (void)ignored;
    }
    errno = saved;
}

void restore_at_exit() { restore_now(TCSAFLUSH); }

} // namespace

std::unique_ptr<TerminalMode> TerminalMode::enter(int in, int out, std::string* why) {
    auto fail = [&](const std::string& message) {
        if (why) *why = message;
        return nullptr;
    };
    if (!isatty(in) || !isatty(out))
        return fail("standard input and output must be a terminal for --display=terminal; use --display=headless");
    if (g.active) return fail("the terminal is already in use by another display");
    termios tio{};
    if (tcgetattr(in, &tio) != 0) return fail(std::string("cannot read the terminal's settings: ") + strerror(errno));
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(std::string("cannot make the resize pipe: ") + strerror(errno));

    // Raw input that returns at once (VMIN 0) so reads never block the loop;
    // output processing stays on so stray messages on stderr keep their lines.
    termios raw = tio;
    raw.c_iflag &= ~tcflag_t(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    raw.c_lflag &= ~tcflag_t(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(in, TCSAFLUSH, &raw) != 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return fail(std::string("cannot put the terminal in raw mode: ") + strerror(errno));
    }

    g.in = in;
    g.out = out;
    g.tio = tio;
    g.resizeWrite = pipeFds[1];
    g.active = 1;
    if (!g_atexitSet) g_atexitSet = std::atexit(restore_at_exit) == 0;

    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_crash;
    for (int i = 0; i < kCrashCount; ++i) sigaction(kCrashSignals[i], &sa, &g.crash[i]);
    sa.sa_handler = on_winch;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, &g.winch);

    std::unique_ptr<TerminalMode> mode(new TerminalMode(in, out, pipeFds[0]));
    mode->write_all(kEnter);
    return mode;
}

TerminalMode::~TerminalMode() {
    for (int i = 0; i < kCrashCount; ++i) sigaction(kCrashSignals[i], &g.crash[i], nullptr);
    sigaction(SIGWINCH, &g.winch, nullptr);
    restore_now(TCSAFLUSH);
    close(g.resizeWrite);
    g.resizeWrite = -1;
    close(resizeRead_);
}

bool TerminalMode::take_resize() {
    char buf[64];
    bool any = false;
    while (read(resizeRead_, buf, sizeof buf) > 0) any = true;
    return any;
}

void TerminalMode::size(int& cols, int& rows) const {
    winsize ws{};
    if (ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        cols = ws.ws_col;
        rows = ws.ws_row;
    } else {
        cols = 80;
        rows = 24;
    }
}

bool TerminalMode::write_all(std::string_view s) const {
    while (!s.empty()) {
        ssize_t n = write(out_, s.data(), s.size());
        if (n > 0) {
            s.remove_prefix(std::size_t(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // Someone made our output non-blocking; wait until it drains.
            pollfd p{out_, POLLOUT, 0};
            poll(&p, 1, 1000);
        } else {
            return false;
        }
    }
    return true;
}

} // namespace osp::rt::term
