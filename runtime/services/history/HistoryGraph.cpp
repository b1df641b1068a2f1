// SPDX-License-Identifier: MIT
#include "services/history/HistoryGraph.h"

#include "draw/Text.h"
#include "services/history/HistoryFigures.h"
#include "services/history/HistoryReport.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <optional>

namespace osp::rt::history {

namespace {

// Draws battery history as a picture with a level panel above a rate panel, or as coloured
// terminal text made from that same picture. Timeline answers what the samples say at a moment or
// over a span, and draw_history_graph() asks it once for each pixel column before painting
// anything, because the rate scale depends on all the columns. Painting then goes from back to
// front: charging shade, grid, level, rate bars, axes, words. history_picture() loads the samples
// for the drawing, while history_graph_cells() draws without labels and turns each pair of pixel
// rows into one row of characters.
constexpr std::uint32_t kBackground = 0xFFFFFFFFu;
// Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, which is how history_graph_cells()
// takes the colours apart again.
constexpr std::uint32_t kGrid = 0xFFE3E6EAu;
constexpr std::uint32_t kAxis = 0xFF5A6270u;
constexpr std::uint32_t kText = 0xFF2B313Au;
constexpr std::uint32_t kCharging = 0xFFDDF2DFu;
constexpr std::uint32_t kLevelFill = 0xFFCFE2F7u;
constexpr std::uint32_t kLevelFillCharging = 0xFFB9E2C0u;  // under the line while charging
constexpr std::uint32_t kLevelLine = 0xFF1F6FC5u;
constexpr std::uint32_t kRateDischarge = 0xFFE0892Eu;
constexpr std::uint32_t kRateCharge = 0xFF3FA34Du;

// What the samples say at one moment: interpolated between two that are
// close enough to belong to one run of the instance.
struct At {
    double level = 0;
    bool charging = false;
    std::optional<double> rate;  // µW or µA
};

// What one column of the graph covers: the lowest and highest level in
// its span (so that a month's narrow columns keep every dip), whether any
// of it charged, and the mean rate.
struct Column {
    double low = 0, high = 0;
    double last = 0;  // at the column's last probe: where the next one joins
    bool charging = false;
    std::optional<double> rate;
};
constexpr int kProbes = 8;  // moments looked at in each column

// Looks up moments and spans in the samples by binary search, so they must be in time order. It
// keeps a reference, not a copy: the vector has to outlive it.
class Timeline {
public:
    Timeline(const std::vector<Sample>& samples, std::int64_t now) : samples_(samples), now_(now) {}

    // Gives nothing before the first sample, within a gap too long to bridge, or too long after
    // the last sample, and such moments stay blank. The level is interpolated, but the charging
    // state and the rate are those of the earlier sample.
    std::optional<At> at(double t) const {
        auto after = std::upper_bound(samples_.begin(), samples_.end(), t,
                                      [](double v, const Sample& s) { return v < double(s.time); });
        if (after == samples_.begin()) return std::nullopt;
        const Sample& a = *(after - 1);
        At r;
        r.charging = a.charging();
        if (a.rate) r.rate = double(*a.rate);
        // No later sample exists to interpolate towards, so the level is held for at most half an
        // hour and not beyond now_.
        if (after == samples_.end()) {
            // The latest sample holds until the next would have been due.
            if (t - double(a.time) > 1800 || t > double(now_)) return std::nullopt;
            r.level = a.level;
            return r;
        }
        const Sample& b = *after;
        const std::int64_t span = b.time - a.time;
        // Uses the same limit as the daily figures, so an interval too long to count there is not
        // bridged by a line here.
        if (span > gap_limit(now_ - b.time, ThinPolicy{})) return std::nullopt;
        // With 80 % at a and 74 % at b 600 s later, a moment 200 s after a gives 80 - 6 * 200 /
        // 600 = 78.
        r.level = a.level + (b.level - a.level) * (t - double(a.time)) / double(std::max<std::int64_t>(span, 1));
        return r;
    }

    // The column over [from, to): its probes, and every sample inside it.
    std::optional<Column> over(double from, double to) const {
        std::optional<Column> c;
        double rateSum = 0;
        int rates = 0;
        auto take = [&](double level, bool charging) {
            if (!c) {
                // The first level found is the low, the high and the last at once; later ones only
                // widen the span.
                c = Column{level, level, level, charging, std::nullopt};
                return;
            }
            c->low = std::min(c->low, level);
            c->high = std::max(c->high, level);
            c->charging = c->charging || charging;
        };
        for (int k = 0; k < kProbes; ++k) {
            // Probes sit in the middle of eight equal parts: in a column of 1600 s they fall at
            // 100, 300 and so on up to 1500 s.
            const std::optional<At> a = at(from + (to - from) * (k + 0.5) / kProbes);
            if (!a) continue;
            take(a->level, a->charging);
            // Set by probes alone: the samples taken below come after the probes and would
            // otherwise move the joining point back in time.
            c->last = a->level;
            if (a->rate) {
                rateSum += *a->rate;
                ++rates;
            }
        }
        // Finds the first sample at or after from; one exactly at to is left to the next column.
        auto first = std::lower_bound(samples_.begin(), samples_.end(), from,
                                      [](const Sample& s, double v) { return double(s.time) < v; });
        // Catches peaks and dips that fall between probes. A column where every probe found
        // nothing stays empty even if a sample lies in it.
        for (auto it = first; it != samples_.end() && double(it->time) < to; ++it)
            if (c) take(it->level, it->charging());
        // The mean is over the probes that had a rate, so those without one do not pull it towards
        // zero.
        if (c && rates) c->rate = rateSum / rates;
        return c;
    }

private:
    const std::vector<Sample>& samples_;
    std::int64_t now_;
};

// A round top for the rate axis: 1, 2 or 5 times a power of ten.
double nice_ceiling(double v) {
    // The logarithm needs a positive number; a graph with no rates gets a scale of 1.
    if (v <= 0) return 1;
    // The power of ten at or below v: 23 gives 10, and the first multiple that reaches it is 25;
    // 7.3 gives 1 and ends at 10.
    const double p = std::pow(10.0, std::floor(std::log10(v)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (v <= m * p) return m * p;
    return 10 * p;
}

struct Tick {
    std::int64_t time;
    std::string label;
};

// Ticks at local hours or days that suit the range's length.
std::vector<Tick> time_ticks(GraphRange range) {
    const std::int64_t length = range.to - range.from;
    std::vector<Tick> ticks;
    const char* format = length <= 36 * 3600 ? "%H:%M" : length <= 10 * 86400 ? "%a %d" : "%b %d";
    const std::int64_t hours = length <= 36 * 3600 ? 3 : 0;
    // Counted in days from the first day of the range, not by the calendar: 30 days get a tick on
    // every fifth day, whatever its date.
    const int everyDays = length <= 10 * 86400 ? 1 : length <= 45 * 86400 ? 5 : 30;
    std::int64_t day = day_start(range.from);
    int dayIndex = 0;
    // Steps from midnight to midnight through next_day(), so days of 23 or 25 hours keep their
    // ticks in place. The guard bounds the work for a very long range.
    for (int guard = 0; day <= range.to && guard < 4000; ++guard) {
        std::vector<std::int64_t> times;
        if (hours)
            for (int h = 0; h < 24; h += int(hours)) times.push_back(day + h * 3600);
        else if (dayIndex % everyDays == 0)
            times.push_back(day);
        for (std::int64_t t : times) {
            // The walk starts at the midnight before the range and ends with a whole day, so ticks
            // at both ends can fall outside.
            if (t < range.from || t > range.to) continue;
            time_t tt = time_t(t);
            struct tm tmv {};
            localtime_r(&tt, &tmv);
            char text[32];
            std::strftime(text, sizeof text, format, &tmv);
            ticks.push_back({t, text});
        }
        day = next_day(day);
        ++dayIndex;
    }
    return ticks;
}

std::string range_name(GraphRange range) {
    const std::int64_t length = range.to - range.from;
    // One day is named in hours: 86400 s gives "last 24 hours", 172800 s "last 2 days", and 5400 s
    // falls through to the two times.
    if (length % 86400 == 0 && length >= 2 * 86400) return "last " + std::to_string(length / 86400) + " days";
    if (length % 3600 == 0) return "last " + std::to_string(length / 3600) + " hours";
    return format_time(range.from) + " to " + format_time(range.to);
}

struct Layout {
    Rect level, rate;
    int timeLabels = 0;  // the y of the time axis' words
};

// Gives the level panel seven tenths of the height and the rate panel the rest, so rounding loses
// no row. With labels and a height of 400, 304 rows remain: 212 for the level and 92 for the rate.
// Without labels there are no margins, only a gap of one row.
Layout layout_for(const GraphStyle& style) {
    Layout l;
    const int left = style.labels ? 64 : 0, right = style.labels ? 20 : 0;
    const int top = style.labels ? 40 : 0, bottom = style.labels ? 30 : 0;
    const int gap = style.labels ? 26 : 1;
    const int plotH = style.height - top - bottom - gap;
    const int levelH = plotH * 7 / 10;
    l.level = {left, top, style.width - left - right, levelH};
    l.rate = {left, top + levelH + gap, style.width - left - right, plotH - levelH};
    l.timeLabels = l.rate.y + l.rate.h + 4;
    return l;
}

}  // namespace

Pixmap draw_history_graph(const std::vector<Sample>& samples, GraphRange range, const std::string& title,
                          const GraphStyle& style) {
    Pixmap out(style.width, style.height, kBackground);
    const Rect all = out.bounds();
    // An empty or reversed range has no time scale, and perPixel below would be zero or negative;
    // only the background is returned.
    if (range.to <= range.from) return out;
    const Layout l = layout_for(style);
    // Ages are measured from the end of the range, which stands in for the present.
    const Timeline line(samples, range.to);
    const double perPixel = double(range.to - range.from) / double(l.level.w);
    auto x_of = [&](std::int64_t t) { return l.level.x + int(std::lround(double(t - range.from) / perPixel)); };

    // What each column shows, and the rate's scale from them.
    std::vector<std::optional<Column>> columns(std::size_t(l.level.w));
    double top = 0;
    for (int i = 0; i < l.level.w; ++i) {
        const double from = double(range.from) + i * perPixel;
        columns[std::size_t(i)] = line.over(from, from + perPixel);
        if (columns[std::size_t(i)] && columns[std::size_t(i)]->rate)
            top = std::max(top, *columns[std::size_t(i)]->rate);
    }
    const bool energy = samples.empty() || samples.back().energy;
    // The scale is rounded in whole watts or amperes and turned back into millionths: a top of
    // 12,400,000 becomes 20,000,000. It is never zero, so the bars can divide by it.
    const double rateTop = nice_ceiling(top / 1e6) * 1e6;

    // Charging spans behind everything, over both panels.
    for (int i = 0; i < l.level.w; ++i)
        if (columns[std::size_t(i)] && columns[std::size_t(i)]->charging) {
            fill_rect(out, {l.level.x + i, l.level.y, 1, l.level.h}, kCharging, all);
            fill_rect(out, {l.rate.x + i, l.rate.y, 1, l.rate.h}, kCharging, all);
        }
    // The grid: every 25 % of the level, every half of the rate's scale.
    for (int p = 0; p <= 100; p += 25) {
        const int y = l.level.y + l.level.h - 1 - (l.level.h - 1) * p / 100;
        fill_rect(out, {l.level.x, y, l.level.w, 1}, kGrid, all);
    }
    fill_rect(out, {l.rate.x, l.rate.y + l.rate.h / 2, l.rate.w, 1}, kGrid, all);
    const std::vector<Tick> ticks = time_ticks(range);
    for (const Tick& t : ticks) {
        fill_rect(out, {x_of(t.time), l.level.y, 1, l.level.h}, kGrid, all);
        fill_rect(out, {x_of(t.time), l.rate.y, 1, l.rate.h}, kGrid, all);
    }

    // The level: filled below, a line two pixels wide joining the columns.
    auto y_of_level = [&](double level) {
        // Row 0 is at the top, so a higher level gives a smaller y; 100 % is the panel's first row
        // and 0 % its last.
        return l.level.y + l.level.h - 1 - int(std::lround((l.level.h - 1) * std::clamp(level, 0.0, 100.0) / 100));
    };
    int lastY = -1;  // none: the line begins afresh
    for (int i = 0; i < l.level.w; ++i) {
        const auto& c = columns[std::size_t(i)];
        if (!c) {
            // A blank column breaks the line, so the next run is not joined to the last one across
            // the gap.
            lastY = -1;
            continue;
        }
        const int high = y_of_level(c->high), low = y_of_level(c->low);
        const int x = l.level.x + i;
        fill_rect(out, {x, high, 1, l.level.y + l.level.h - high}, c->charging ? kLevelFillCharging : kLevelFill, all);
        // From the last column's end to this one's whole span.
        const int from = lastY >= 0 ? std::min(lastY, high) : high, to = lastY >= 0 ? std::max(lastY, low) : low;
        // Starts a row early so that a flat stretch is two pixels thick: from and to both at 50
        // paint rows 49 and 50. Reaching back to lastY closes the step between neighbouring
        // columns.
        fill_rect(out, {x, from - 1, 1, to - from + 2}, kLevelLine, all);
        lastY = y_of_level(c->last);
    }
    // The rate: a bar a column, coloured by the direction of the current.
    for (int i = 0; i < l.rate.w; ++i) {
        const auto& c = columns[std::size_t(i)];
        if (!c || !c->rate) continue;
        const int h = int(std::lround(l.rate.h * std::min(1.0, *c->rate / rateTop)));
        fill_rect(out, {l.rate.x + i, l.rate.y + l.rate.h - h, 1, h}, c->charging ? kRateCharge : kRateDischarge, all);
    }
    // The axes.
    for (const Rect& r : {l.level, l.rate}) {
        // Painted after the fills and bars, which would otherwise cover the left and bottom edges.
        fill_rect(out, {r.x, r.y, 1, r.h}, kAxis, all);
        fill_rect(out, {r.x, r.y + r.h - 1, r.w, 1}, kAxis, all);
    }
    // Nothing above draws text, so the terminal form gets the plot alone.
    if (!style.labels) return out;

    TextStyle small{13, kText, Weight::Regular};
    TextStyle heading{17, kText, Weight::Bold};
    draw_text(out, {l.level.x, 6, l.level.w, 28}, title + " \xE2\x80\x94 " + range_name(range), heading, Align::Left,
              all);
    draw_text(out, {l.level.x, 6, l.level.w, 28}, "level (charging shaded)", small, Align::Right, all);
    for (int p = 0; p <= 100; p += 25)
        draw_text(out, {0, y_of_level(p) - 9, l.level.x - 6, 18}, std::to_string(p) + " %", small, Align::Right, all);
    const std::string unit = energy ? " W" : " A";
    auto rate_label = [&](double micro) {
        const double v = micro / 1e6;
        char text[32];
        // A decimal is shown only for fractions below ten: 2.5 stays "2.5", while 5 and 20 have
        // none.
        std::snprintf(text, sizeof text, v < 10 && v != std::floor(v) ? "%.1f" : "%.0f", v);
        return std::string(text) + unit;
    };
    draw_text(out, {0, l.rate.y - 9, l.rate.x - 6, 18}, rate_label(rateTop), small, Align::Right, all);
    draw_text(out, {0, l.rate.y + l.rate.h - 9, l.rate.x - 6, 18}, "0" + unit, small, Align::Right, all);
    draw_text(out, {l.rate.x, l.rate.y - 22, l.rate.w, 18}, "rate", small, Align::Right, all);
    for (const Tick& t : ticks) {
        const int w = text_width(t.label, small) + 4;
        draw_text(out, {x_of(t.time) - w / 2, l.timeLabels, w, 18}, t.label, small, Align::Center, all);
    }
    return out;
}

// Draws the first battery listed in dir. A missing history or a failed read still gives a picture
// of the asked size, with the reason in place of the title. Reading starts two days early, which
// is the longest gap that gap_limit() lets the line cross.
Pixmap history_picture(const std::string& dir, std::int64_t seconds, std::int64_t now, int width, int height) {
    GraphStyle style;
    style.width = width;
    style.height = height;
    const GraphRange range{now - seconds, now};
    const std::vector<std::string> batteries = history_batteries(dir);
    if (batteries.empty()) return draw_history_graph({}, range, "no battery history yet", style);
    // A sample from before the range lets the line start at its left edge.
    const HistoryRead read = load_samples(dir, batteries.front(), range.from - 2 * 86400);
    if (!read.error.empty()) return draw_history_graph({}, range, batteries.front() + ": " + read.error, style);
    return draw_history_graph(read.samples, range, batteries.front(), style);
}

// Reads the first battery's samples with no start time given, as a trend gains from a long span.
// No battery and a failed read both give a Health without figures.
Health history_health(const std::string& dir) {
    const std::vector<std::string> batteries = history_batteries(dir);
    if (batteries.empty()) return {};
    const HistoryRead read = load_samples(dir, batteries.front());
    if (!read.error.empty()) return {};
    return health_of(read.samples);
}

std::string history_graph_cells(const std::vector<Sample>& samples, GraphRange range, const std::string& title,
                                int cols, int rows) {
    // Small sizes are raised so that both panels keep some rows: 4 rows make 8 pixels, of which 4
    // go to the level, 1 to the gap and 3 to the rate.
    cols = std::max(cols, 10);
    rows = std::max(rows, 4);
    GraphStyle style;
    style.width = cols;
    style.height = rows * 2;
    style.labels = false;
    const Pixmap p = draw_history_graph(samples, range, title, style);
    std::string out = title + " \xE2\x80\x94 " + range_name(range) + " (level above, rate below; green: charging)\n";
    for (int row = 0; row < rows; ++row) {
        std::uint32_t fg = 1, bg = 1;  // never a real colour: the first cell sets both
        for (int x = 0; x < cols; ++x) {
            const std::uint32_t top = p.at(x, row * 2), below = p.at(x, row * 2 + 1);
            char seq[64];
            // A colour is sent only when it differs from the one in force, which keeps long runs
            // of equal cells short.
            if (top != fg) {
                std::snprintf(seq, sizeof seq, "\x1b[38;2;%u;%u;%um", (top >> 16) & 255, (top >> 8) & 255, top & 255);
                out += seq;
                fg = top;
            }
            if (below != bg) {
                std::snprintf(seq, sizeof seq, "\x1b[48;2;%u;%u;%um", (below >> 16) & 255, (below >> 8) & 255,
                              below & 255);
                out += seq;
                bg = below;
            }
            // The upper half block: the foreground colours its top half and the background its
            // bottom half, so one character shows two pixels.
            out += "\xE2\x96\x80";
        }
        // Resets the colours before the line ends, so the background does not run on past the
        // graph; the next row therefore sets both again.
        out += "\x1b[0m\n";
    }
    // The time axis: each tick's words where they fit.
    std::string axis(std::size_t(cols), ' ');
    int freeFrom = 0;
    for (const Tick& t : time_ticks(range)) {
        const int x = int(double(t.time - range.from) * cols / double(range.to - range.from));
        // Words that would touch the previous ones or run past the last column are left out whole.
        if (x < freeFrom || x + int(t.label.size()) > cols) continue;
        axis.replace(std::size_t(x), t.label.size(), t.label);
        // Leaves one blank between words: "03:00" at column 10 fills 10 to 14, and the next may
        // begin at 16.
        freeFrom = x + int(t.label.size()) + 1;
    }
    while (!axis.empty() && axis.back() == ' ') axis.pop_back();
    out += axis + "\n";
    return out;
}

}  // namespace osp::rt::history
