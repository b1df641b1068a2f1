// SPDX-License-Identifier: MIT
// Runs the test application on the terminal display, as osp-run would, for
// the tests that drive it inside tmux.
//   term_harness DATA_DIR [--crash=SEGV|ABRT:MS] [--pid-file=PATH] [--say=TEXT] [--say-lines=N]
// --say writes TEXT, and --say-lines N numbered lines, to standard error
// once the terminal is taken over.
#include "battery/BatterySource.h"
#include "display/Backends.h"
#include "lifecycle/Session.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

extern "C" int OspMain(int argc, char* argv[]);

namespace {

void on_quit(int) { osp::rt::request_quit_current(); }

}  // namespace

// A real fault, not a polite raise(); kept from the undefined-behaviour
// checker, which would report it before the signal is raised.
__attribute__((no_sanitize_undefined, noinline)) static void fault() {
    volatile int* volatile nowhere = nullptr;  // read at run time, so not folded away
    *nowhere = 1;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s DATA_DIR [--crash=SEGV|ABRT:MS] [--pid-file=PATH] [--say=TEXT] [--say-lines=N]\n",
                     argv[0]);
        return 2;
    }
    osp::rt::DeviceConfig config;
    config.resDir = TESTAPP_RES_DIR;
    config.dataDir = argv[1];
    osp::rt::SimulatedBattery& battery = config.use_simulated_battery(50, false);
    int crashSignal = 0;
    long crashAfter = 0;
    std::string say;
    long sayLines = 0;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--crash=", 0) == 0) {
            crashSignal = a.compare(8, 4, "ABRT") == 0 ? SIGABRT : SIGSEGV;
            crashAfter = std::atol(a.c_str() + a.find(':') + 1);
        } else if (a.rfind("--pid-file=", 0) == 0) {
            std::ofstream(a.substr(11)) << getpid() << "\n";
        } else if (a.rfind("--say=", 0) == 0) {
            say = a.substr(6);
        } else if (a.rfind("--say-lines=", 0) == 0) {
            sayLines = std::atol(a.c_str() + 12);
        }
    }
    std::string why;
    auto display = osp::rt::make_terminal_display({.simulatedBattery = &battery}, &why);
    if (!display) {
        std::fprintf(stderr, "term_harness: %s\n", why.c_str());
        return 2;
    }
    config.display = std::move(display);
    if (!say.empty()) std::fprintf(stderr, "%s\n", say.c_str());
    for (long i = 1; i <= sayLines; ++i) std::fprintf(stderr, "said line %ld\n", i);
    if (crashSignal)
        config.driver = [crashSignal, crashAfter](osp::rt::Session& s) {
            s.advance(crashAfter);
            if (crashSignal == SIGSEGV) fault();
            std::abort();
        };

    struct sigaction sa {};
    sa.sa_handler = on_quit;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    osp::rt::set_device(std::move(config));
    char name[] = "term_harness";
    char* args[] = {name, nullptr};
    return OspMain(1, args);
}
