// SPDX-License-Identifier: MIT
// The history's graph: reference pictures of a battery that lived a month
// by FakeDays' arithmetic, at each range the screen and --history=png offer.
// A failure names the first pixel that differs beyond the tolerance and
// writes what was drawn as NAME_err.png; OSP_UPDATE_GOLDEN=1 rewrites them.
#include "FakeDays.h"
#include "GoldenPicture.h"

#include "draw/Png.h"
#include "services/history/HistoryGraph.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace osp::rt::history;

namespace {

constexpr std::int64_t kEnd = 1774958400;  // 2026-03-31 12:00 UTC

// A month and a day of samples as the service takes them: at each change
// of level or state and every ten minutes; a night in the middle without.
std::vector<Sample> month_of_samples() {
    FakeDays days(nullptr, kEnd - 31 * 86400);
    std::vector<Sample> out{days.sample()};
    while (days.time() < kEnd) {
        days.step(60);
        const Sample s = days.sample();
        const bool off = s.time > kEnd - 30 * 3600 && s.time < kEnd - 22 * 3600;
        if (!off && (s.level != out.back().level || s.state != out.back().state || s.time - out.back().time >= 600))
            out.push_back(s);
    }
    return out;
}

struct Range {
    const char* name;
    std::int64_t seconds;
};

class HistoryGraph : public ::testing::TestWithParam<Range> {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

TEST_P(HistoryGraph, LooksAsTheReferenceShows) {
    static const std::vector<Sample> samples = month_of_samples();
    const Range& range = GetParam();
    const osp::rt::Pixmap got = draw_history_graph(samples, {kEnd - range.seconds, kEnd}, "BAT0");
    const std::string ref = std::string(HISTORY_GOLDEN_DIR) + "/" + range.name + ".png";
    const osp::test::GoldenResult r =
        osp::test::compare_with_reference(got, ref, std::string(HISTORY_OUT_DIR) + "/" + range.name + "_err.png");
    if (r.rewritten && r.failure.empty()) GTEST_SKIP() << "reference rewritten: " << ref;
    EXPECT_EQ(r.failure, "");
}

INSTANTIATE_TEST_SUITE_P(Ranges, HistoryGraph,
                         ::testing::Values(Range{"graph-24h", 86400}, Range{"graph-7d", 7 * 86400},
                                           Range{"graph-30d", 30 * 86400}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

// The terminal's graph: rows of half blocks in the picture's colours, the
// charging spans among them, and the time axis's words under them.
TEST(HistoryGraphCells, DrawTheSameGraphInHalfBlocks) {
    setenv("TZ", "UTC", 1);
    tzset();
    const std::vector<Sample> samples = month_of_samples();
    const std::string text = history_graph_cells(samples, {kEnd - 86400, kEnd}, "BAT0", 72, 12);
    std::vector<std::string> lines;
    for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 1u + 12 + 1);
    EXPECT_EQ(lines[0].rfind("BAT0 \xE2\x80\x94 last 24 hours", 0), 0u) << lines[0];
    for (int row = 1; row <= 12; ++row) {
        std::size_t blocks = 0;
        for (std::size_t at = 0; (at = lines[row].find("\xE2\x96\x80", at)) != std::string::npos; at += 3) ++blocks;
        EXPECT_EQ(blocks, 72u) << "row " << row;
        EXPECT_EQ(lines[row].substr(lines[row].size() - 4), "\x1b[0m");
    }
    EXPECT_NE(text.find("48;2;221;242;223m"), std::string::npos) << "no charging span shaded";
    EXPECT_NE(text.find("38;2;31;111;197m"), std::string::npos) << "no level line";
    // A tick every three hours, nine columns apart.
    EXPECT_EQ(lines[13].find("12:00"), 0u) << lines[13];
    EXPECT_EQ(lines[13].find("15:00"), 9u) << lines[13];
}

}  // namespace
