// SPDX-License-Identifier: MIT
#include "display/terminal/TerminalMode.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace osp::rt::term {
namespace {

// Alternate screen with the cursor hidden and wrapping off (a full last
// column must not scroll), clicks and the wheel reported (1000) in xterm's
// SGR form (1006: no limit on the column), and the sequence that undoes it.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[?1000h\x1b[?1006h\x1b[H\x1b[2J";
constexpr char kLeave[] = "\x1b[0m\x1b[?1006l\x1b[?1000l\x1b[?7h\x1b[?25h\x1b[?1049l";

constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kCrashCount = int(sizeof kCrashSignals / sizeof kCrashSignals[0]);
// Signals whose default action ends the process: taken only while they
// still have it, so an ignored SIGHUP (nohup) or a handler of the
// application's stays as it was.
constexpr int kEndSignals[] = {SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,
                               SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS};
constexpr int kEndCount = int(sizeof kEndSignals / sizeof kEndSignals[0]);

// Standard error is kept while the view is up, else its lines are drawn over
// the screen and gone with it. Printed on the way out: at most its start and
// its end, and the middle is let go of while running (bound_kept).
constexpr off_t kKeptHead = 32 * 1024;
constexpr off_t kKeptTail = 32 * 1024;
constexpr off_t kKeptMost = 1024 * 1024;

// What the handlers need, written only while no handler is installed.
struct Saved {
    volatile sig_atomic_t active = 0;     // the terminal is ours now
    volatile sig_atomic_t suspended = 0;  // given back for a stop, taken again on SIGCONT
    int in = -1, out = -1;
    int resizeWrite = -1;
    int kept = -1;     // memfd that fd 2 points to while active (-1: stderr left alone)
    int realErr = -1;  // the real standard error meanwhile
    termios tio{};
    termios raw{};
    struct sigaction crash[kCrashCount] {};
    struct sigaction end[kEndCount] {};
    bool endTaken[kEndCount]{};
    struct sigaction winch {
    }, tstp{}, cont{};
};
Saved g;
bool g_atexitSet = false;

extern "C" void __sanitizer_set_death_callback(void (*)(void)) __attribute__((weak));

void put(int fd, const char* s, std::size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, s, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        s += w;
        n -= std::size_t(w);
    }
}

void copy_kept(off_t from, off_t to) {
    static char buf[4096];  // not on the stack of a signal handler
    while (from < to) {
        ssize_t n = pread(g.kept, buf, std::size_t(std::min<off_t>(to - from, off_t(sizeof buf))), from);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        put(g.realErr, buf, std::size_t(n));
        from += n;
    }
}

// Async-signal-safe: fd 2 back to the real standard error, then what was kept.
void release_stderr() {
    if (g.kept < 0) return;
    dup2(g.realErr, STDERR_FILENO);
    struct stat st {};
    if (fstat(g.kept, &st) != 0) return;
    const off_t size = st.st_size;
    if (size <= kKeptHead + kKeptTail) {
        copy_kept(0, size);
        return;
    }
    copy_kept(0, kKeptHead);
    char note[80] = "\n... (";
    std::size_t n = std::strlen(note);
    char digits[24];
    int d = 0;
    for (unsigned long long left = (unsigned long long)(size - kKeptHead - kKeptTail); left || !d; left /= 10)
        digits[d++] = char('0' + left % 10);
    while (d > 0) note[n++] = digits[--d];
    const char tail[] = " bytes of standard error left out) ...\n";
    std::memcpy(note + n, tail, sizeof tail - 1);
    put(g.realErr, note, n + sizeof tail - 1);
    copy_kept(size - kKeptTail, size);
}

// Async-signal-safe: fd 2 to an empty keep.
void capture_stderr() {
    if (g.kept < 0) return;
    if (ftruncate(g.kept, 0) == 0) lseek(g.kept, 0, SEEK_SET);
    dup2(g.kept, STDERR_FILENO);
}

// Async-signal-safe: write(), tcsetattr(), dup2() and the like only.
// A crash must not wait for output to drain; a normal end drops keys typed
// after it, so that they do not land in the shell.
void restore_now(int when) {
    if (!g.active) return;
    g.active = 0;
    put(g.out, kLeave, sizeof kLeave - 1);
    tcsetattr(g.in, when, &g.tio);
    release_stderr();
}

void take_again() {
    tcsetattr(g.in, TCSANOW, &g.raw);
    put(g.out, kEnter, sizeof kEnter - 1);
    capture_stderr();
    g.suspended = 0;
    g.active = 1;
    if (g.resizeWrite >= 0) {
        ssize_t ignored = write(g.resizeWrite, "c", 1);  // redraw it all
        (void)ignored;
    }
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

// Ctrl+Z does not reach us as a signal (ISIG is off): the view reads it as
// a key and sends this itself (TerminalMode::suspend), or it is kill -TSTP.
// While the view is up the loop is told ('s' on the wake pipe), so that the
// application hears it goes to the background before the process stops
// (TerminalMode::stop_now); otherwise the process stops at once.
void on_tstp(int) {
    int saved = errno;
    if (g.active && g.resizeWrite >= 0 && write(g.resizeWrite, "s", 1) == 1) {
        errno = saved;
        return;
    }
    if (g.active) {
        restore_now(TCSANOW);
        g.suspended = 1;
    }
    raise(SIGSTOP);
    errno = saved;
}

// Continued, after our own stop or a SIGSTOP from outside (after which the
// shell may have reset the terminal): take it again, unless we were
// continued in the background, where touching it would stop us again; the
// SIGCONT of a later fg comes here once more.
void on_cont(int) {
    int saved = errno;
    if ((g.active || g.suspended) && tcgetpgrp(g.in) == getpgrp()) take_again();
    errno = saved;
}

void restore_at_exit() { restore_now(TCSAFLUSH); }
void restore_on_death() { restore_now(TCSANOW); }

}  // namespace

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
    // output processing stays on so that the frames' line ends work as written.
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
    g.raw = raw;
    g.resizeWrite = pipeFds[1];
    g.suspended = 0;
    // Only a standard error on a terminal would land on the screen.
    g.kept = g.realErr = -1;
    if (isatty(STDERR_FILENO)) {
        g.kept = memfd_create("osp-kept-stderr", MFD_CLOEXEC);
        g.realErr = g.kept >= 0 ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : -1;
        if (g.realErr < 0 && g.kept >= 0) {
            close(g.kept);
            g.kept = -1;
        }
    }
    capture_stderr();
    g.active = 1;
    if (!g_atexitSet) g_atexitSet = std::atexit(restore_at_exit) == 0;
    // A sanitizer's report ends the process without exit(); it is kept, and
    // printed here with the rest.
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(restore_on_death);

    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_crash;
    for (int i = 0; i < kCrashCount; ++i) sigaction(kCrashSignals[i], &sa, &g.crash[i]);
    for (int i = 0; i < kEndCount; ++i) {
        struct sigaction before {};
        g.endTaken[i] = sigaction(kEndSignals[i], nullptr, &before) == 0 && before.sa_handler == SIG_DFL &&
                        !(before.sa_flags & SA_SIGINFO) && sigaction(kEndSignals[i], &sa, &g.end[i]) == 0;
    }
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = on_winch;
    sigaction(SIGWINCH, &sa, &g.winch);
    sa.sa_handler = on_tstp;
    sigaction(SIGTSTP, &sa, &g.tstp);
    sa.sa_handler = on_cont;
    sigaction(SIGCONT, &sa, &g.cont);

    std::unique_ptr<TerminalMode> mode(new TerminalMode(in, out, pipeFds[0]));
    mode->write_all(kEnter);
    return mode;
}

TerminalMode::~TerminalMode() {
    for (int i = 0; i < kCrashCount; ++i) sigaction(kCrashSignals[i], &g.crash[i], nullptr);
    for (int i = 0; i < kEndCount; ++i)
        if (g.endTaken[i]) sigaction(kEndSignals[i], &g.end[i], nullptr);
    sigaction(SIGWINCH, &g.winch, nullptr);
    sigaction(SIGTSTP, &g.tstp, nullptr);
    sigaction(SIGCONT, &g.cont, nullptr);
    restore_now(TCSAFLUSH);
    g.suspended = 0;
    if (g.kept >= 0) {
        close(g.kept);
        close(g.realErr);
        g.kept = g.realErr = -1;
    }
    close(g.resizeWrite);
    g.resizeWrite = -1;
    close(resizeRead_);
}

void TerminalMode::bound_kept() const {
    if (g.kept < 0) return;
    struct stat st {};
    if (fstat(g.kept, &st) != 0 || st.st_size <= kKeptMost) return;
    // Only the start and the end are printed: the pages between can go.
    const off_t page = 4096;
    const off_t end = (st.st_size - kKeptTail) / page * page;
    fallocate(g.kept, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, kKeptHead, end - kKeptHead);
}

TerminalMode::Wake TerminalMode::take_wake() {
    char buf[64];
    Wake w;
    ssize_t n;
    while ((n = read(resizeRead_, buf, sizeof buf)) > 0)
        for (ssize_t i = 0; i < n; ++i) {
            w.redraw = true;
            if (buf[i] == 's') w.stop = true;
            if (buf[i] == 'c') w.continued = true;
        }
    return w;
}

void TerminalMode::stop_now() {
    // As the handler would have: the shell's terminal back, then stop. A
    // SIGCONT takes it again (on_cont) when we are in the foreground.
    if (g.active) {
        restore_now(TCSANOW);
        g.suspended = 1;
    }
    raise(SIGSTOP);
}

bool TerminalMode::suspend() const {
    // As the terminal's own Ctrl+Z would: only with a job-control shell
    // above us to continue the job (the group is not orphaned), and to the
    // whole foreground job; ours arrives through on_tstp as a stop from
    // outside does.
    const pid_t parent = getppid();
    if (getsid(parent) != getsid(0) || getpgid(parent) == getpgrp() || tcgetpgrp(in_) != getpgrp()) return false;
    if (kill(0, SIGTSTP) != 0) raise(SIGTSTP);
    return true;
}

bool TerminalMode::taken() const { return g.active != 0; }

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
    // Stopped or continued in the background: the terminal is the shell's
    // until it is taken again, which redraws everything.
    if (g.suspended) return true;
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

}  // namespace osp::rt::term

namespace osp::rt {

void restore_terminal_now() { term::restore_on_death(); }

}  // namespace osp::rt
