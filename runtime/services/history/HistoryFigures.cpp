// SPDX-License-Identifier: MIT
#include "services/history/HistoryFigures.h"

#include <algorithm>
#include <ctime>

namespace osp::rt::history {

namespace {
// Reduces time-ordered samples to daily use and to battery health. day_figures() looks at
// neighbouring pairs, accepts those that gap_limit() allows, and splits each between local days
// with day_start() and next_day(). health_of() instead picks single samples that carry capacities,
// then derives the latest value, a trend and monthly means from them. Both rely on the order of
// the samples and keep no state between calls.
constexpr double kMonthSeconds = 30.436875 * 86400;

bool discharging(const Sample& s) { return s.state == power::PowerState::Discharging; }
}  // namespace

std::optional<double> DayFigures::averageRate() const {
    if (onBattery <= 0 || usedEnergy <= 0) return std::nullopt;
    // Energy is in µWh and time in seconds, hence 3600: 5,000,000 µWh over 1,800 s gives
    // 10,000,000 µW, or 10 W.
    return usedEnergy * 3600.0 / double(onBattery);
}

std::int64_t gap_limit(std::int64_t age, const ThinPolicy& policy) {
    if (age < policy.keepAllSeconds) return 1800;
    if (age < policy.hourlySeconds) return 3 * 3600;
    return 2 * 86400;
}

std::int64_t day_start(std::int64_t t) {
    time_t tt = time_t(t);
    struct tm tmv {};
    localtime_r(&tt, &tmv);
    tmv.tm_hour = tmv.tm_min = tmv.tm_sec = 0;
    // Lets mktime work out whether summer time holds at midnight, which may differ from the hour
    // that t falls in.
    tmv.tm_isdst = -1;
    return std::int64_t(mktime(&tmv));
}

std::int64_t next_day(std::int64_t dayStart) {
    time_t tt = time_t(dayStart);
    struct tm tmv {};
    localtime_r(&tt, &tmv);
    // mktime carries an overflowing day into the next month, so the 32nd of January becomes the
    // 1st of February. Adding 86400 s would miss midnight on days of 23 or 25 hours.
    tmv.tm_mday += 1;
    tmv.tm_hour = tmv.tm_min = tmv.tm_sec = 0;
    tmv.tm_isdst = -1;
    return std::int64_t(mktime(&tmv));
}

std::vector<DayFigures> day_figures(const std::vector<Sample>& samples, std::int64_t now, const ThinPolicy& policy) {
    std::vector<DayFigures> days;
    // Compares with the last entry only, so going back to an earlier day adds a second entry for
    // it; the merge below joins them.
    auto day_of = [&days](std::int64_t t) -> DayFigures& {
        const std::int64_t start = day_start(t);
        if (days.empty() || days.back().start != start) {
            DayFigures d;
            d.start = start;
            days.push_back(d);
        }
        return days.back();
    };
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const Sample& b = samples[i];
        // Gives a day with samples an entry even when nothing was discharged on it.
        day_of(b.time);
        if (i == 0) continue;
        const Sample& a = samples[i - 1];
        if (b.charging() && !a.charging()) ++day_of(b.time).charges;
        const std::int64_t span = b.time - a.time;
        // The state at the start of the interval decides whether it counts as time on battery.
        if (span <= 0 || span > gap_limit(now - b.time, policy) || !discharging(a)) continue;
        const double lost = std::max(0, a.level - b.level);
        // Readings in different units cannot be subtracted, so such a pair adds time and level but
        // no energy.
        const double energy = a.now && b.now && a.energy == b.energy ? std::max(0L, *a.now - *b.now) : 0.0;
        // Shared out between the days the interval covers.
        for (std::int64_t from = a.time; from < b.time;) {
            // Ends the piece at midnight or at b. From 23:50 to 00:10 with 2 points lost, each day
            // gets 600 s and 1 point.
            const std::int64_t to = std::min(b.time, next_day(day_start(from)));
            const double part = double(to - from) / double(span);
            // Looked up afresh for each piece, since day_of may grow the vector and move its
            // entries.
            DayFigures& d = day_of(from);
            d.onBattery += to - from;
            d.usedPercent += lost * part;
            d.usedEnergy += energy * part;
            from = to;
        }
    }
    // Intervals were added after the day of their end had begun: put in order.
    std::stable_sort(days.begin(), days.end(),
                     [](const DayFigures& x, const DayFigures& y) { return x.start < y.start; });
    std::vector<DayFigures> merged;
    for (const DayFigures& d : days) {
        if (!merged.empty() && merged.back().start == d.start) {
            DayFigures& m = merged.back();
            m.usedPercent += d.usedPercent;
            m.usedEnergy += d.usedEnergy;
            m.onBattery += d.onBattery;
            m.charges += d.charges;
        } else {
            merged.push_back(d);
        }
    }
    return merged;
}

Health health_of(const std::vector<Sample>& samples) {
    Health h;
    std::vector<const Sample*> points;
    // The second pass, over samples at any level, runs only if the first found no full charge with
    // both capacities.
    for (bool atFullOnly : {true, false}) {
        for (const Sample& s : samples)
            if (s.full && s.design && *s.design > 0 &&
                (!atFullOnly || s.state == power::PowerState::Full || s.level >= 100))
                points.push_back(&s);
        if (!points.empty()) break;
    }
    std::optional<int> firstCycles;
    for (const Sample& s : samples)
        if (s.cycles) {
            if (!firstCycles) firstCycles = s.cycles;
            h.cycles = s.cycles;
        }
    // Counts of 210 first and 214 last give 4; a single count gives 0.
    if (firstCycles && h.cycles) h.cyclesInRange = *h.cycles - *firstCycles;
    if (points.empty()) return h;
    const Sample& last = *points.back();
    h.energy = last.energy;
    h.full = last.full;
    h.design = last.design;
    h.today = 100.0 * double(*last.full) / double(*last.design);
    // Least squares over the points, when they span a week or more.
    const double t0 = double(points.front()->time);
    if (points.back()->time - points.front()->time >= 7 * 86400) {
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (const Sample* p : points) {
            // Months since the first point, so the slope comes out directly in percent points a
            // month.
            const double x = (double(p->time) - t0) / kMonthSeconds;
            const double y = 100.0 * double(*p->full) / double(*p->design);
            n += 1;
            sx += x;
            sy += y;
            sxx += x * x;
            sxy += x * y;
        }
        const double den = n * sxx - sx * sx;
        // The slope of the fitted line: 95 % at month 0 and 93 % at month 2 give (2 * 186 - 2 *
        // 188) / 4 = -1.
        if (den > 0) h.perMonth = (n * sxy - sx * sy) / den;
    }
    int count = 0;
    double sum = 0;
    std::int64_t month = -1;
    auto month_of = [](std::int64_t t) {
        time_t tt = time_t(t);
        struct tm tmv {};
        localtime_r(&tt, &tmv);
        tmv.tm_mday = 1;
        tmv.tm_hour = tmv.tm_min = tmv.tm_sec = 0;
        tmv.tm_isdst = -1;
        return std::int64_t(mktime(&tmv));
    };
    for (const Sample* p : points) {
        const std::int64_t m = month_of(p->time);
        // A change of month closes the running mean; count keeps the initial -1 from being stored
        // as a month.
        if (m != month && count) {
            h.months.push_back({month, sum / count});
            count = 0;
            sum = 0;
        }
        month = m;
        sum += 100.0 * double(*p->full) / double(*p->design);
        ++count;
    }
    // The last month has no successor to close it.
    if (count) h.months.push_back({month, sum / count});
    return h;
}

}  // namespace osp::rt::history
