// SPDX-License-Identifier: MIT
#include "XServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

// Runs an Xvfb as a child process and talks to it over a separate Xlib connection, so windows can
// be read back and disturbed from outside. start() spawns the server, learns its display number
// through a pipe, exports DISPLAY and connects; the window methods all use that connection. After
// kill_server() the connection is null, so none of them may be called again. run_program() stands
// apart from the class and relies only on the environment that start() has set.
extern char** environ;

std::unique_ptr<XServer> XServer::start(int width, int height, std::string* why) {
    int pipeFds[2];
    // Close-on-exec keeps both ends out of spawned programs; the file action below reopens only
    // the write end to Xvfb.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        *why = "cannot make a pipe for Xvfb";
        return nullptr;
    }
    // Xvfb writes the display number it took to the descriptor it is given.
    const std::string fdArg = std::to_string(pipeFds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -noreset: a server whose last client leaves starts afresh and refuses
    // connections meanwhile.
    std::vector<std::string> args = {"Xvfb", "-displayfd", fdArg, "-screen", "0",
                                     screen, "-nolisten",  "tcp", "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], pipeFds[1]);  // clears close-on-exec
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Neither of ctest's pipes: an Xvfb left behind by a test that died must
    // not keep ctest waiting for the end of its output.
    if (devnull >= 0) {
        posix_spawn_file_actions_adddup2(&actions, devnull, 1);
        posix_spawn_file_actions_adddup2(&actions, devnull, 2);
    }
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (devnull >= 0) close(devnull);
    // The parent's write end must go before the reading starts: read() reports end of file only
    // when no write end is left, which is how an Xvfb that exits early ends the loop without
    // waiting for the timeout.
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        *why = "Xvfb is not installed (Debian package xvfb)";
        return nullptr;
    }
    // From here the object owns the child, so each later failure return stops and reaps it through
    // the destructor.
    std::unique_ptr<XServer> x(new XServer());
    x->pid_ = pid;
    std::string number;
    pollfd p{pipeFds[0], POLLIN, 0};
    // The number may arrive in pieces, so they are gathered up to the newline. The ten seconds
    // bound each wait, not the whole loop.
    while (number.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
        char buf[32];
        ssize_t n = read(pipeFds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, n);
    }
    close(pipeFds[0]);
    if (number.find('\n') == std::string::npos) {
        *why = "Xvfb started but reported no display";
        return nullptr;
    }
    // A report of "99" and a newline becomes ":99".
    x->name_ = ":" + number.substr(0, number.find('\n'));
    // This changes the process's own environment, so displays opened later and children of
    // run_program() land on this server. Without WAYLAND_DISPLAY, toolkits that prefer Wayland do
    // not go to the host's session.
    setenv("DISPLAY", x->name_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    x->conn_ = XOpenDisplay(x->name_.c_str());
    if (!x->conn_) {
        *why = "cannot connect to Xvfb on " + x->name_;
        return nullptr;
    }
    return x;
}

XServer::~XServer() {
    if (conn_) XCloseDisplay(conn_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

std::vector<std::uint32_t> XServer::grab(unsigned long window, int& w, int& h) const {
    std::vector<std::uint32_t> out;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(conn_, window, &attrs)) return out;
    w = attrs.width;
    h = attrs.height;
    XImage* img = XGetImage(conn_, window, 0, 0, w, h, AllPlanes, ZPixmap);
    if (!img) return out;
    out.resize(std::size_t(w) * h);
    // The unused top byte is forced to opaque: 0x102030 becomes 0xFF102030.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out[std::size_t(y) * w + x] = 0xFF000000u | (XGetPixel(img, x, y) & 0xFFFFFFu);
    XDestroyImage(img);
    return out;
}

namespace {
// Xlib's default handler ends the process on an error such as BadWindow.
int ignore_x_error(::Display*, XErrorEvent*) { return 0; }
}  // namespace

// A window that is gone (destroyed meanwhile) is not viewable.
bool XServer::viewable(unsigned long window) const {
    XWindowAttributes a{};
    // Errors of earlier requests are delivered to the previous handler before it is swapped out.
    XSync(conn_, False);
    auto previous = XSetErrorHandler(ignore_x_error);
    const bool ok = XGetWindowAttributes(conn_, window, &a) && a.map_state == IsViewable;
    XSync(conn_, False);
    XSetErrorHandler(previous);
    return ok;
}

bool XServer::size(unsigned long window, int& w, int& h) const {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(conn_, window, &attrs)) return false;
    w = attrs.width;
    h = attrs.height;
    return true;
}

std::uint32_t XServer::pixel(unsigned long window, int x, int y) const {
    XImage* img = XGetImage(conn_, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0;
    std::uint32_t p = 0xFF000000u | (XGetPixel(img, 0, 0) & 0xFFFFFFu);
    XDestroyImage(img);
    return p;
}

void XServer::kill_server() {
    if (conn_) XCloseDisplay(conn_);
    conn_ = nullptr;
    // SIGTERM: the server is gone for its clients all the same, and it takes
    // its lock file and socket with it. A SIGKILLed one leaves them stale,
    // and other Xvfbs starting meanwhile race to take its display over.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    // With both fields reset, the destructor neither closes nor signals a second time; the pid may
    // belong to another process by then.
    pid_ = -1;
}

void XServer::kill_client(unsigned long window) const {
    XKillClient(conn_, window);
    // Waits until the server has handled the request, so the client is already cut off on return.
    XSync(conn_, False);
}

void XServer::destroy_window(unsigned long window) const {
    XDestroyWindow(conn_, window);
    XSync(conn_, False);
}

unsigned long XServer::cover(unsigned long window) const {
    XWindowAttributes a;
    if (!XGetWindowAttributes(conn_, window, &a)) return 0;
    int x = 0, y = 0;
    Window child;
    // Attributes give a position relative to the parent, so the origin is translated to root
    // coordinates. A 480x800 window at (100, 50) gets a 520x840 cover at (80, 30).
    XTranslateCoordinates(conn_, window, DefaultRootWindow(conn_), 0, 0, &x, &y, &child);
    Window c = XCreateSimpleWindow(conn_, DefaultRootWindow(conn_), x - 20, y - 20, unsigned(a.width + 40),
                                   unsigned(a.height + 40), 0, 0, 0x808080);
    XMapRaised(conn_, c);
    XFlush(conn_);
    return c;
}

void XServer::uncover(unsigned long cover) const {
    XDestroyWindow(conn_, cover);
    XFlush(conn_);
}

std::vector<unsigned long> XServer::property(unsigned long window, const char* name) const {
    std::vector<unsigned long> out;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(conn_, window, XInternAtom(conn_, name, False), 0, 1 << 20, False, AnyPropertyType, &type,
                           &format, &items, &after, &data) == Success &&
        data && format == 32) {
        // Xlib returns format 32 items as longs, even where a long has 64 bits.
        const unsigned long* p = reinterpret_cast<const unsigned long*>(data);
        out.assign(p, p + items);
    }
    if (data) XFree(data);
    return out;
}

void XServer::request_close(unsigned long window) const {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(conn_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(conn_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(conn_, window, False, NoEventMask, &e);
    XFlush(conn_);
}

int run_program(const std::vector<std::string>& args, void (*pump)(void*), void* ctx) {
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) pump(ctx);
    // Death by a signal also gives -1, like a failed start. The loop above never sleeps, so pump
    // sets its pace.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
