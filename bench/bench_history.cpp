// SPDX-License-Identifier: MIT
// The battery history's figures: the bytes one day of use writes (the real
// service on the runtime, over a fake tree, on the virtual clock), the log's
// size after two simulated years of the same use (the writer with its
// thinning, fed the samples the service would take), and the time to draw
// the 30-day graph as a picture and in half blocks. Prints; never fails.
#include "FakeDays.h"
#include "HistoryRun.h"

#include "services/history/HistoryGraph.h"
#include "services/history/HistoryLog.h"
#include "services/history/HistoryService.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace osp::rt::history;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::int64_t kStart = 1735689600;  // 2025-01-01 00:00 UTC

long file_size(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

// The samples the service takes of FakeDays' battery: at each change of
// level or state, else every ten minutes.
template <class Take>
void live(FakeDays& days, std::int64_t seconds, Take take) {
    Sample last = days.sample();
    take(last);
    for (std::int64_t t = 0; t < seconds; t += 60) {
        days.step(60);
        const Sample s = days.sample();
        if (s.level != last.level || s.state != last.state || s.time - last.time >= HistoryService::kEverySeconds) {
            take(s);
            last = s;
        }
    }
}

double median_ms(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int years = argc > 1 ? std::atoi(argv[1]) : 2;
    setenv("TZ", "UTC", 1);

    // 1. A day of use through the runtime: what the log grew by.
    {
        HistoryRun run(kStart);
        if (!run.error().empty()) {
            std::fprintf(stderr, "bench_history: %s\n", run.error().c_str());
            return 1;
        }
        run.live(86400);
        const HistoryRead r = read_history(run.log());
        std::printf("history_bytes_per_day %ld (%zu samples, a charge every %.1f h)\n", file_size(run.log()),
                    r.samples.size(), 24.0 / std::max(1, run.days().cycles() - 100));
    }

    // 2. Years of the same use, thinned as the writer goes.
    osp::test::TempDir dir{"osp-bench-history"};
    std::vector<Sample> month;
    {
        auto writer = HistoryWriter::open(dir.path(), "bench_history", nullptr);
        FakeDays days(nullptr, kStart);
        long appends = 0;
        const auto t0 = Clock::now();
        live(days, std::int64_t(years) * 365 * 86400, [&](const Sample& s) {
            writer->append("BAT0", s);
            ++appends;
            if (s.time >= kStart + std::int64_t(years) * 365 * 86400 - 31 * 86400) month.push_back(s);
        });
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        const std::string log = history_path(dir.path(), "BAT0");
        std::printf("history_size_after_%d_years %ld bytes (%zu samples kept of %ld appended; %.1f MB written in "
                    "all with the thinning rewrites; %.1f s)\n",
                    years, file_size(log), read_history(log).samples.size(), appends,
                    double(writer->bytes_written()) / 1e6, seconds);
    }

    // 3. The 30-day graph: 960x540 as --history=png draws it, and 120x20 cells.
    const std::int64_t end = month.back().time;
    const GraphRange range{end - 30 * 86400, end};
    std::vector<double> picture, cells;
    for (int i = 0; i < 41; ++i) {
        auto t0 = Clock::now();
        const osp::rt::Pixmap p = draw_history_graph(month, range, "BAT0");
        picture.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        t0 = Clock::now();
        const std::string text = history_graph_cells(month, range, "BAT0", 120, 20);
        cells.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (p.width == 0 || text.empty()) return 1;
    }
    std::printf("history_graph_30d_draw %.2f ms median of 41 (960x540, %zu samples; a frame at 60 Hz is 16.7 ms)\n",
                median_ms(picture), month.size());
    std::printf("history_graph_30d_cells %.2f ms median of 41 (120x20 half blocks)\n", median_ms(cells));
    return 0;
}
