// SPDX-License-Identifier: MIT
// Runs the window test application in a window, for a person to try or to
// measure. Prints the time from start to the first frame on the window;
// with --idle=SECONDS, also the wakeups of every thread over that idle time.
//   window_harness [--xvfb] [--scale=S] [--idle=SECONDS]
// --xvfb opens the window on a private Xvfb instead of $DISPLAY.
#include "WindowTestApp.h"
#include "XServer.h"

#include "display/window/WindowDisplay.h"
#include "lifecycle/Session.h"

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <string>

using namespace osp::rt;

namespace {

// Voluntary plus involuntary context switches of all threads, and their count.
long context_switches(int& threads) {
    long total = 0;
    threads = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        ++threads;
        std::ifstream status(std::string("/proc/self/task/") + e->d_name + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::atol(line.c_str() + line.find(':') + 1);
    }
    closedir(dir);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const auto t0 = std::chrono::steady_clock::now();
    bool xvfb = false;
    double scale = 0;
    int idle = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--xvfb"))
            xvfb = true;
        else if (!std::strncmp(argv[i], "--scale=", 8))
            scale = std::atof(argv[i] + 8);
        else if (!std::strncmp(argv[i], "--idle=", 7))
            idle = std::atoi(argv[i] + 7);
        else {
            std::fprintf(stderr, "usage: %s [--xvfb] [--scale=S] [--idle=SECONDS]\n", argv[0]);
            return 2;
        }
    }
    std::string why;
    std::unique_ptr<XServer> server;
    if (xvfb && !(server = XServer::start(1280, 1024, &why))) {
        std::fprintf(stderr, "window_harness: %s\n", why.c_str());
        return 1;
    }
    WindowOptions options;
    options.title = "Window harness";
    options.scale = scale;
    auto battery = std::make_unique<SimulatedBattery>(50, false);
    options.simulatedBattery = battery.get();
    auto d = WindowDisplay::open(options, &why);
    if (!d) {
        std::fprintf(stderr, "window_harness: %s\n", why.c_str());
        return 1;
    }
    WindowDisplay* display = d.get();
    DeviceConfig config;
    char data[] = "/tmp/osp-window-harness-XXXXXX";
    if (!mkdtemp(data)) {
        std::perror("window_harness: mkdtemp");
        return 1;
    }
    config.dataDir = data;
    config.resDir = data;
    config.display = std::move(d);
    config.simulated = battery.get();
    config.battery = std::move(battery);
    auto session = Session::start(std::move(config), WindowTestApp::Create, nullptr, &why);
    if (!session) {
        std::fprintf(stderr, "window_harness: %s\n", why.c_str());
        return 1;
    }
    const double firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("first frame on the window: %.1f ms after start (%ld drawn)\n", firstMs, display->draws());
    if (idle > 0) {
        session->advance(500);  // let start-up settle
        int threads = 0;
        long before = context_switches(threads);
        session->advance(idle * 1000L);
        long after = context_switches(threads);
        std::printf("idle %d s: %ld wakeups over %d threads (%.1f a minute)\n", idle, after - before, threads,
                    (after - before) * 60.0 / idle);
    } else {
        session->run();
    }
    const int status = session->finish();
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
    return status;
}
