// SPDX-License-Identifier: MIT
// Resident memory of Zelvora in-process: after 1000 refreshes, after
// 100 000, and the peak. Growth between the two points is what a week of
// running would leak.
#include "BenchSession.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const long long total = argc > 1 ? std::atoll(argv[1]) : 100000;
    if (total < 1000) {
        std::fprintf(stderr, "usage: bench_memory [N >= 1000]   (default 100000 refreshes)\n");
        return 2;
    }
    BenchSession zelvora;
    zelvora.refreshes(1000);
    const long early = proc_status_kib("VmRSS");
    zelvora.refreshes(total - 1000);
    const long late = proc_status_kib("VmRSS");
    std::printf("rss_after_1000_kib %ld\n", early);
    std::printf("rss_after_%lld_kib %ld\n", total, late);
    std::printf("rss_growth_kib %ld\n", late - early);
    std::printf("peak_rss_kib %ld\n", proc_status_kib("VmHWM"));
    return 0;
}
