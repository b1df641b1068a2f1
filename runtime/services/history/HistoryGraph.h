// SPDX-License-Identifier: MIT
// The history drawn: the level over a range of time with the charging
// spans shaded, the rate below it, the axes labelled. Drawn with the
// runtime's own primitives into a pixmap (a PNG for --history=png), or
// into cells of half blocks for the terminal.
#pragma once

#include "draw/Pixmap.h"
#include "services/history/HistoryFigures.h"
#include "services/history/HistoryLog.h"

#include <cstdint>
#include <string>
#include <vector>

namespace osp::rt::history {

struct GraphRange {
    std::int64_t from = 0, to = 0;  // seconds since the epoch
};

struct GraphStyle {
    int width = 960, height = 540;
    bool labels = true;  // the title and the axes' words (none in half blocks)
};

// samples in time order (one from before the range lets the line begin at
// its left edge); title names the battery.
Pixmap draw_history_graph(const std::vector<Sample>& samples, GraphRange range, const std::string& title,
                          const GraphStyle& style = {});

// The graph of the first battery with a log in dir over the last seconds up
// to now, width x height: what the history screen shows. A history that is
// missing or cannot be read is an empty graph that says so in its title.
Pixmap history_picture(const std::string& dir, std::int64_t seconds, std::int64_t now, int width, int height);

// The health of the first battery with a log in dir, over all of its log
// (as --history reckons it): nothing known when there is none.
Health history_health(const std::string& dir);

// The same graph in cols x rows cells of "▀" coloured above and below
// (24-bit colour), a title line above and the time axis below.
std::string history_graph_cells(const std::vector<Sample>& samples, GraphRange range, const std::string& title,
                                int cols, int rows);

}  // namespace osp::rt::history
