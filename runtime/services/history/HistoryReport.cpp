// SPDX-License-Identifier: MIT
#include "services/history/HistoryReport.h"

#include "base/Json.h"
#include "services/power/PowerSummary.h"

#include <cmath>
#include <ctime>

namespace osp::rt::history {

namespace {

// Turns the samples read from a battery's log into text, JSON or CSV. print_history walks the
// batteries of a folder, loads each log and hands the result to one of three report functions,
// which build the whole output as a string before anything is printed. Each of them goes through
// the samples first and then the days from day_figures; text and JSON end with the result of
// health_of. The small formatters at the top give amounts and dates one form, and values that are
// not known stay visibly absent instead of turning into zero.
std::string fixed(double v, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// Whole minutes only: 119 seconds count as 1 minute.
std::string duration(std::int64_t seconds) { return power::format_minutes(int(seconds / 60)); }

// A dash keeps the column filled when the battery did not give the value, so it cannot be mistaken
// for a measured 0.
std::string optional_amount(std::optional<long> v, bool energy, bool rate) {
    return v ? format_amount(double(*v), energy, rate) : "-";
}

// Gives for example "mouse 80%, keyboard 55%", or an empty string when the sample has no
// peripherals.
std::string peripherals_text(const Sample& s) {
    std::string out;
    for (const auto& [name, level] : s.peripherals)
        out += (out.empty() ? "" : ", ") + name + " " + std::to_string(level) + "%";
    return out;
}

// When today is set, full and design are read without a check, so health_of has to set the three
// together. The other parts are left out one by one when they are unknown.
std::string health_text(const Health& h) {
    std::string out = "health: ";
    if (!h.today)
        out += "unknown (the battery gives no full and design capacity)";
    else
        out += fixed(*h.today, 1) + "% (full " + format_amount(double(*h.full), h.energy, false) + " of " +
               format_amount(double(*h.design), h.energy, false) + " design)";
    // Only the plus sign is added by hand; a negative number brings its own minus.
    if (h.perMonth) out += ", " + std::string(*h.perMonth >= 0 ? "+" : "") + fixed(*h.perMonth, 2) + " points a month";
    if (h.cycles) out += ", " + std::to_string(*h.cycles) + " cycles";
    if (h.cyclesInRange && *h.cyclesInRange > 0) out += " (" + std::to_string(*h.cyclesInRange) + " in this range)";
    out += "\n";
    // The first seven characters of a date such as 2026-12-21 are its year and month.
    for (const HealthPoint& m : h.months)
        out += "  " + format_time(m.time, false).substr(0, 7) + "  " + fixed(m.percent, 1) + "%\n";
    return out;
}

// Day figures carry no unit of their own, so the newest sample's unit stands for the whole report.
// With no samples it answers energy.
bool unit_energy(const HistoryRead& r) { return r.samples.empty() || r.samples.back().energy; }

}  // namespace

// Takes millionths of the unit: 5250000 as an energy rate gives "5.25 W", and 48300000 as an
// energy amount gives "48.3 Wh". Two decimals below 10 and one from there on keep the figures
// about equally wide.
std::string format_amount(double micro, bool energy, bool rate) {
    const char* unit = energy ? (rate ? "W" : "Wh") : (rate ? "A" : "Ah");
    const double v = micro / 1e6;
    return fixed(v, std::fabs(v) < 10 ? 2 : 1) + " " + unit;
}

// Uses the machine's time zone, so the same log can show other dates on a machine set to another
// zone. The reports cut months out of this form, so year and month must stay its first seven
// characters.
std::string format_time(std::int64_t t, bool withTime) {
    time_t tt = time_t(t);
    struct tm tmv {};
    localtime_r(&tt, &tmv);
    char text[32];
    std::strftime(text, sizeof text, withTime ? "%Y-%m-%d %H:%M" : "%Y-%m-%d", &tmv);
    return text;
}

// Lays out the summary line, the samples' table, the days' table and the health, in that order.
// The widths in the two format strings have to match the two heading lines, which are spelled out
// by hand.
std::string report_text(const std::string& battery, const HistoryRead& read, std::int64_t now) {
    std::string out = battery + ": " + std::to_string(read.samples.size()) + " samples";
    if (!read.samples.empty())
        out += " from " + format_time(read.samples.front().time) + " to " + format_time(read.samples.back().time);
    if (read.skipped) out += " (" + std::to_string(read.skipped) + " lines skipped)";
    out += "\n";
    // Without samples there is nothing to tabulate, so the report is the single count line.
    if (read.samples.empty()) return out;
    out += "time              level  state         now        full       rate\n";
    for (const Sample& s : read.samples) {
        char line[256];
        std::snprintf(line, sizeof line, "%-16s  %4d%%  %-12s  %-9s  %-9s  %-9s", format_time(s.time).c_str(), s.level,
                      power::state_name(s.state), optional_amount(s.now, s.energy, false).c_str(),
                      optional_amount(s.full, s.energy, false).c_str(),
                      optional_amount(s.rate, s.energy, true).c_str());
        out += line;
        // Added after the fixed columns and outside the line buffer, so a long list of devices is
        // not cut at its size.
        const std::string p = peripherals_text(s);
        if (!p.empty()) out += "  " + p;
        // Trailing blanks of the padded columns are nobody's business.
        while (out.back() == ' ') out.pop_back();
        out += "\n";
    }
    const bool energy = unit_energy(read);
    out += "day         used   energy     on battery   average    charges\n";
    for (const DayFigures& d : day_figures(read.samples, now)) {
        char line[256];
        // Empty when the day gives no average; the table then shows a dash.
        const std::optional<double> rate = d.averageRate();
        std::snprintf(line, sizeof line, "%-10s  %4.0f%%  %-9s  %-11s  %-9s  %d\n", format_time(d.start, false).c_str(),
                      d.usedPercent, format_amount(d.usedEnergy, energy, false).c_str(), duration(d.onBattery).c_str(),
                      rate ? format_amount(*rate, energy, true).c_str() : "-", d.charges);
        out += line;
    }
    out += health_text(health_of(read.samples));
    return out;
}

// Builds one object with samples, days and health, with no line break before its end. The brackets
// are written by hand, and the first key of each object is marked with true, so a key put in front
// of it must take over that mark.
std::string report_json(const std::string& battery, const HistoryRead& read, std::int64_t now) {
    Json j;
    j.raw("{").key("battery", true).str(battery).key("skipped").num(read.skipped).key("samples").raw("[");
    // Writes null for an unknown value, so the key is there in each object and a consumer need not
    // test for it. It is generic because the optionals passed in hold different integer types.
    auto opt = [&j](const char* key, auto v) {
        j.key(key);
        if (v)
            j.num(*v);
        else
            j.raw("null");
    };
    // The index decides the separator: object 0 opens bare, later ones bring their comma along.
    for (std::size_t i = 0; i < read.samples.size(); ++i) {
        const Sample& s = read.samples[i];
        j.raw(i ? ", {" : "{").key("time", true).num(s.time).key("level").num(s.level);
        j.key("state").str(power::state_key(s.state)).key("unit").str(s.energy ? "energy" : "charge");
        opt("now", s.now);
        opt("full", s.full);
        opt("design", s.design);
        opt("rate", s.rate);
        opt("cycle_count", s.cycles);
        j.key("peripherals").raw("{");
        for (std::size_t k = 0; k < s.peripherals.size(); ++k)
            j.key(s.peripherals[k].first.c_str(), k == 0).num(s.peripherals[k].second);
        j.raw("}}");
    }
    j.raw("]").key("days").raw("[");
    bool first = true;
    for (const DayFigures& d : day_figures(read.samples, now)) {
        j.raw(first ? "{" : ", {").key("date", true).str(format_time(d.start, false));
        // The percentage goes in as ready text to keep exactly one decimal, while the amount is
        // rounded to a whole number in the log's own units.
        j.key("used_percent").raw(fixed(d.usedPercent, 1).c_str()).key("used").num(std::llround(d.usedEnergy));
        j.key("on_battery_seconds").num(d.onBattery);
        const std::optional<double> rate = d.averageRate();
        // Rounded inside the optional, so that an unknown average still reaches opt as empty and
        // comes out as null.
        opt("average_rate", rate ? std::optional<long long>(std::llround(*rate)) : std::nullopt);
        j.key("charges").num(d.charges).raw("}");
        first = false;
    }
    j.raw("]");
    const Health h = health_of(read.samples);
    j.key("health").raw("{");
    j.key("percent", true);
    if (h.today)
        j.raw(fixed(*h.today, 1).c_str());
    else
        j.raw("null");
    // Three decimals here against two in the text report, as the monthly change is usually a small
    // fraction of a point.
    j.key("per_month");
    if (h.perMonth)
        j.raw(fixed(*h.perMonth, 3).c_str());
    else
        j.raw("null");
    opt("full", h.full);
    opt("design", h.design);
    opt("cycle_count", h.cycles);
    j.key("months").raw("[");
    for (std::size_t i = 0; i < h.months.size(); ++i) {
        j.raw(i ? ", {" : "{").key("month", true).str(format_time(h.months[i].time, false).substr(0, 7));
        j.key("percent").raw(fixed(h.months[i].percent, 1).c_str()).raw("}");
    }
    // Closes the months, the health and the outer object; the newline makes each battery a line of
    // its own.
    j.raw("]}}\n");
    return j.out;
}

// Writes two tables with different columns, parted by an empty line, so a reader has to split
// there before parsing. The battery's name is repeated in each row, which lets the rows of several
// batteries be told apart once they are joined.
std::string report_csv(const std::string& battery, const HistoryRead& read, std::int64_t now) {
    // An unknown value becomes an empty cell, so the number of commas in a row stays the same.
    auto cell = [](std::optional<long> v) { return v ? std::to_string(*v) : std::string(); };
    std::string out = "battery,time,level,state,unit,now,full,design,rate,cycle_count,peripherals\n";
    for (const Sample& s : read.samples) {
        // Devices are joined with spaces, as in "mouse=80 keyboard=55", because a comma would
        // start a new column.
        std::string p;
        for (const auto& [name, level] : s.peripherals)
            p += (p.empty() ? "" : " ") + name + "=" + std::to_string(level);
        out += battery + "," + std::to_string(s.time) + "," + std::to_string(s.level) + "," +
               power::state_key(s.state) + "," + (s.energy ? "energy" : "charge") + "," + cell(s.now) + "," +
               cell(s.full) + "," + cell(s.design) + "," + cell(s.rate) + "," +
               cell(s.cycles ? std::optional<long>(*s.cycles) : std::nullopt) + "," + p + "\n";
    }
    out += "\nbattery,date,used_percent,used,on_battery_seconds,average_rate,charges\n";
    for (const DayFigures& d : day_figures(read.samples, now)) {
        const std::optional<double> rate = d.averageRate();
        out += battery + "," + format_time(d.start, false) + "," + fixed(d.usedPercent, 1) + "," +
               std::to_string(std::llround(d.usedEnergy)) + "," + std::to_string(d.onBattery) + "," +
               (rate ? std::to_string(std::llround(*rate)) : "") + "," + std::to_string(d.charges) + "\n";
    }
    return out;
}

// An unreadable log is reported and passed over: the other batteries are still printed, and the
// code 1 is kept to the end. Messages go to stderr, so out holds nothing but reports.
int print_history(const std::string& dir, ReportFormat format, std::int64_t since, std::int64_t now, std::FILE* out,
                  const std::string& program) {
    const std::vector<std::string> batteries = history_batteries(dir);
    if (batteries.empty()) {
        std::fprintf(stderr,
                     "%s: no battery history in %s (it is written while Zelvora runs on the machine's battery)\n",
                     program.c_str(), dir.c_str());
        return 1;
    }
    int code = 0;
    for (std::size_t i = 0; i < batteries.size(); ++i) {
        // A log that disappears after the folder was listed comes back as missing with no error,
        // and is printed as a report without samples.
        const HistoryRead read = load_samples(dir, batteries[i], since);
        if (!read.error.empty()) {
            std::fprintf(stderr, "%s: cannot read the battery history %s: %s\n", program.c_str(),
                         history_path(dir, batteries[i]).c_str(), read.error.c_str());
            code = 1;
            continue;
        }
        const std::string text = format == ReportFormat::Json  ? report_json(batteries[i], read, now)
                                 : format == ReportFormat::Csv ? report_csv(batteries[i], read, now)
                                                               : report_text(batteries[i], read, now);
        // A blank line between batteries; JSON is a line each.
        if (i && format != ReportFormat::Json) std::fputc('\n', out);
        std::fputs(text.c_str(), out);
    }
    return code;
}

}  // namespace osp::rt::history
