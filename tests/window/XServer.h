// SPDX-License-Identifier: MIT
// A private Xvfb for the window tests and harness: started on a free display
// number, DISPLAY pointed at it, stopped (by its own pid) on destruction. Also
// the test's own X connection, to read the window back and close it as a
// window manager would.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct _XDisplay;

class XServer {
public:
    // Null with why when Xvfb is missing or does not start.
    static std::unique_ptr<XServer> start(int width, int height, std::string* why);
    ~XServer();

    const std::string& display_name() const { return name_; }

    // The window's pixels as 0xFFRRGGBB, row-major; empty when it cannot be read.
    std::vector<std::uint32_t> grab(unsigned long window, int& w, int& h) const;
    // The window is mapped and all its ancestors are (XGetWindowAttributes).
    bool viewable(unsigned long window) const;
    // The window's size, and one pixel of it (0 when it cannot be read: a
    // pixel off the screen has none).
    bool size(unsigned long window, int& w, int& h) const;
    std::uint32_t pixel(unsigned long window, int x, int y) const;
    // Ways to lose a window, as a client of our own: the server killed (our
    // connection closed first), its client cut off (XKillClient), the
    // window destroyed.
    void kill_server();
    void kill_client(unsigned long window) const;
    void destroy_window(unsigned long window) const;
    // Maps a window of its own over `window` and a margin round it, as another
    // application covering it would; returns it for uncover().
    unsigned long cover(unsigned long window) const;
    void uncover(unsigned long cover) const;
    // A window's property as 32-bit items (empty when it has none).
    std::vector<unsigned long> property(unsigned long window, const char* name) const;
    // Asks the window to close (WM_DELETE_WINDOW), as a window manager's close button does.
    void request_close(unsigned long window) const;

private:
    XServer() = default;
    pid_t pid_ = -1;
    std::string name_;
    _XDisplay* conn_ = nullptr;
};

// Runs a program to its end with PATH lookup, calling `pump` while it runs;
// returns its exit status (-1 when it could not start).
int run_program(const std::vector<std::string>& argv, void (*pump)(void*), void* ctx);
