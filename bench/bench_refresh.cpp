// bench_refresh N: starts Zelvora and runs N refreshes on the virtual clock,
// for `perf stat` to count; the difference between two N is the refreshes'
// own cost, start-up and shut-down cancel out.
#include "BenchSession.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    char* end = nullptr;
    const long long n = argc == 2 ? std::strtoll(argv[1], &end, 10) : -1;
    if (n < 0 || !end || *end) {
        std::fprintf(stderr, "usage: bench_refresh N   (N refreshes of 5000 ms on the virtual clock)\n");
        return 2;
    }
    BenchSession zelvora;
    zelvora.refreshes(n);
    return 0;
}
