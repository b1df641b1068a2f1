// SPDX-License-Identifier: MIT
// The tests' desktop as a program, for the idle benchmark and for trying the
// tray by hand: serves org.freedesktop.Notifications and a
// StatusNotifierWatcher on the session bus until it is ended, printing what
// it is sent on standard output.
#include "Desktop.h"

#include <csignal>
#include <cstdio>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }
}  // namespace

int main() {
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    Desktop desktop;
    if (!desktop.connected()) {
        std::fprintf(stderr, "services_desktop: no session bus\n");
        return 1;
    }
    desktop.serve_notifications();
    desktop.serve_watcher();
    std::size_t notified = 0, closed = 0, registered = 0;
    while (!g_stop) {
        desktop.turn();  // what came while we started
        desktop.turn_blocking();
        for (; notified < desktop.notified.size(); ++notified)
            std::printf("notify %u: %s: %s\n", desktop.notified[notified].id,
                        desktop.notified[notified].summary.c_str(), desktop.notified[notified].body.c_str());
        for (; closed < desktop.closed.size(); ++closed) std::printf("close %u\n", desktop.closed[closed]);
        for (; registered < desktop.registered.size(); ++registered)
            std::printf("item %s\n", desktop.registered[registered].c_str());
        std::fflush(stdout);
    }
    return 0;
}
