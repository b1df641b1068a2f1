// SPDX-License-Identifier: MIT
// The long soak: Zelvora in-process for 100 000 steps (every one at least a
// refresh) on the virtual clock, checking the screen after each, and the
// figures: time per step and the resident size after warm-up and at the end.
//   soak_long [--steps N] [--seed S]
#include "SoakRun.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

int main(int argc, char** argv) {
    SoakOptions options;
    options.steps = 100000;
    options.seed = std::random_device{}();
    options.resDir = ZELVORA_RES_DIR;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--steps") == 0 && hasValue) {
            options.steps = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--seed") == 0 && hasValue) {
            options.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            std::fprintf(stderr, "usage: %s [--steps N] [--seed S]\n", argv[0]);
            return 2;
        }
    }
    options.warmupSteps = options.steps / 10;
    std::printf("soak: %llu steps, seed %u\n", static_cast<unsigned long long>(options.steps), options.seed);
    std::fflush(stdout);

    SoakRun run(options);
    const SoakReport r = run.run();
    std::printf("steps            %llu\n", static_cast<unsigned long long>(r.steps));
    std::printf("refreshes        %llu (%llu ticks, %llu charger changes, %llu saves)\n",
                static_cast<unsigned long long>(r.refreshes), static_cast<unsigned long long>(r.ticks),
                static_cast<unsigned long long>(r.chargerChanges), static_cast<unsigned long long>(r.saves));
    std::printf("virtual time     %.1f h\n", static_cast<double>(r.virtualMs) / 3.6e6);
    std::printf("wall time        %.1f s (%.1f us per step)\n", r.wallSeconds,
                r.steps ? r.wallSeconds * 1e6 / static_cast<double>(r.steps) : 0.0);
    std::printf("RSS after warm-up %ld KiB\n", r.rssWarmKiB);
    std::printf("RSS at the end   %ld KiB\n", r.rssEndKiB);
    std::printf("RSS growth       %ld KiB (limit 256)\n", r.rssEndKiB - r.rssWarmKiB);
    if (!r.ok) {
        std::fprintf(stderr, "soak failed: %s\n", r.failure.c_str());
        return 1;
    }
    if (r.rssEndKiB - r.rssWarmKiB >= 256) {
        std::fprintf(stderr, "soak failed: the resident size grew by %ld KiB\n", r.rssEndKiB - r.rssWarmKiB);
        return 1;
    }
    std::printf("soak passed\n");
    return 0;
}
