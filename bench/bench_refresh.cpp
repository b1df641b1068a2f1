// SPDX-License-Identifier: MIT
// bench_refresh N: starts Zelvora and runs N refreshes on the virtual clock,
// for `perf stat` to count; the difference between two N is the refreshes'
// own cost, start-up and shut-down cancel out. With --unwatched the screen
// is one nobody reads (an idle headless run), so frames are not drawn.
#include "BenchSession.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const bool unwatched = argc == 3 && std::strcmp(argv[1], "--unwatched") == 0;
    char* end = nullptr;
    const long long n = argc == 2 + unwatched ? std::strtoll(argv[argc - 1], &end, 10) : -1;
    if (n < 0 || !end || *end) {
        std::fprintf(stderr, "usage: bench_refresh [--unwatched] N   (N refreshes of 5000 ms on the virtual clock)\n");
        return 2;
    }
    BenchSession zelvora(55, !unwatched);
    zelvora.refreshes(n);
    return 0;
}
