// SPDX-License-Identifier: MIT
#include "HistoryCommand.h"

#include "Output.h"

#include "draw/Png.h"
#include "services/history/HistoryGraph.h"
#include "services/history/HistoryReport.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <iostream>

namespace osp::launcher {

namespace {

// Answers a request for the battery history without starting the application. The options are
// checked first, then the log folder is found, and the format picks one of two paths: a text, JSON
// or CSV report printed straight from the folder, or a graph of the first battery's samples, drawn
// as terminal cells or written to a PNG file. Output to stdout is flushed and checked before its
// exit code is returned.
constexpr std::int64_t kGraphDefault = 86400;

// The terminal's size, else 80 x 24.
void terminal_size(int& cols, int& rows) {
    struct winsize ws {};
    cols = 80;
    rows = 24;
    // The ioctl fails when stdout is a pipe or file, and some terminals report 0 by 0; the
    // defaults then stand.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        cols = ws.ws_col;
        rows = ws.ws_row;
    }
}

}  // namespace

// An empty result tells the caller to go on with a normal start. Otherwise 2 means the request
// itself was unusable, 1 that reading or writing failed.
std::optional<int> run_history_command(const Options& o, const char* program) {
    namespace h = osp::rt::history;
    auto fail = [program](const std::string& message) {
        std::cerr << program << ": " << message << std::endl;
        return 2;
    };
    if (o.history == HistoryFormat::None) {
        if (o.sinceSeconds) return fail("--since goes with --history");
        return std::nullopt;
    }
    // Options that only matter to a running application are refused, not silently ignored.
    if (o.status != StatusFormat::None || o.watch != StatusFormat::None || o.autostart || o.tray ||
        !o.scriptFile.empty() || !o.screenshotFile.empty() || o.level || o.charging || o.fullAt ||
        o.display != DisplayMode::Auto || o.battery != BatteryMode::Auto || !o.appArgs.empty())
        return fail("--history starts no application; drop the other options");
    const std::string dir = h::default_history_dir(program);
    if (dir.empty()) return fail("cannot find the state folder (no HOME) that holds the battery history");
    const std::int64_t now = std::time(nullptr);

    // Keeps the given code unless the flush fails, so output lost to a full disk, say, ends in 1
    // and not in success.
    auto written = [program](int code) {
        std::string why;
        if (flush_standard_output(why)) return code;
        std::cerr << program << ": cannot write to standard output: " << why << std::endl;
        return 1;
    };
    if (o.history != HistoryFormat::Png && o.history != HistoryFormat::Graph) {
        const h::ReportFormat f = o.history == HistoryFormat::Json  ? h::ReportFormat::Json
                                  : o.history == HistoryFormat::Csv ? h::ReportFormat::Csv
                                                                    : h::ReportFormat::Text;
        // With no --since the start is 0, the epoch, so the report is not limited to a day as the
        // graph is.
        return written(h::print_history(dir, f, o.sinceSeconds ? now - o.sinceSeconds : 0, now, stdout, program));
    }

    // The graph: of the first battery, over the range asked (a day unless said).
    const std::vector<std::string> batteries = h::history_batteries(dir);
    if (batteries.empty()) {
        std::cerr << program << ": no battery history in " << dir << std::endl;
        return 1;
    }
    const h::GraphRange range{now - (o.sinceSeconds ? o.sinceSeconds : kGraphDefault), now};
    // A sample from before the range lets the line start at its left edge.
    const h::HistoryRead read = h::load_samples(dir, batteries.front(), range.from - 2 * 86400);
    if (!read.error.empty()) {
        std::cerr << program << ": cannot read the battery history " << h::history_path(dir, batteries.front()) << ": "
                  << read.error << std::endl;
        return 1;
    }
    if (o.history == HistoryFormat::Graph) {
        int cols = 0, rows = 0;
        terminal_size(cols, rows);
        // Three rows are held back and the height stops at 20: a 24-row terminal gets 20, a 12-row
        // one 9.
        std::fputs(h::history_graph_cells(read.samples, range, batteries.front(), cols, std::min(rows - 3, 20)).c_str(),
                   stdout);
        return written(0);
    }
    std::string why;
    // The picture goes to its own file, so this path has no stdout to flush.
    if (!osp::rt::encode_png_file(o.historyFile, h::draw_history_graph(read.samples, range, batteries.front()), &why)) {
        std::cerr << program << ": cannot write " << o.historyFile << (why.empty() ? "" : ": " + why) << std::endl;
        return 1;
    }
    return 0;
}

}  // namespace osp::launcher
