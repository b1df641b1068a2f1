// SPDX-License-Identifier: MIT
#include "lifecycle/RunningApplication.h"

#include "lifecycle/Runtime.h"
#include "lifecycle/Session.h"

#include <csignal>

namespace osp::rt {

namespace {
Runtime* g_running = nullptr;
DeviceConfig g_pending;
bool g_pendingSet = false;
// Set by a quit signal; kept until the session it ends has finished, so a
// signal that comes before the start is taken by the next session.
volatile std::sig_atomic_t g_quit = 0;
}  // namespace

Runtime* running_runtime() { return g_running; }
void set_running_runtime(Runtime* rt) { g_running = rt; }

bool quit_asked() { return g_quit != 0; }
void clear_quit() { g_quit = 0; }

void set_device(DeviceConfig config) {
    g_pending = std::move(config);
    g_pendingSet = true;
}

DeviceConfig take_device() {
    DeviceConfig c;
    if (g_pendingSet) c = std::move(g_pending);
    g_pendingSet = false;
    g_pending = DeviceConfig{};
    return c;
}

void request_quit_current() {
    g_quit = 1;
    if (Runtime* rt = g_running) rt->loop().wake();
}

}  // namespace osp::rt
