// SPDX-License-Identifier: MIT
#include "services/statusline/StatusLine.h"

#include "base/Utf16.h"
#include "battery/BatterySource.h"
#include "battery/PowerSupplyValue.h"
#include "services/power/PowerTracker.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>

namespace osp::rt::statusline {

using power::PowerState;
using power::PowerSummary;

namespace {

// Valid UTF-8 whatever the bytes: control characters escaped, bytes that
// are not UTF-8 replaced by U+FFFD.
std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        // A length of 0 means that no character could be decoded at i. One byte is then replaced
        // and skipped, so the loop moves on and picks up at the next byte that decodes.
        const std::size_t n = decode_utf8(text, i, cp);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (cp == '"' || cp == '\\') {
            out += '\\';
            // Both characters are ASCII, so narrowing the code point loses nothing.
            out += char(cp);
        } else if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(cp));
            out += escaped;
        } else {
            // The character's own bytes are copied, all n of them, so nothing has to be encoded
            // again.
            out.append(text, i, n);
        }
        i += n;
    }
    return out + "\"";
}

std::string json_number(std::optional<int> n) { return n ? std::to_string(*n) : "null"; }

std::int64_t monotonic_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Milliseconds, cut and not rounded: 12 s and 345678901 ns give 12345. The seconds are widened
    // first so that the product is worked out in 64 bits.
    return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

bool emit(const std::string& text, std::FILE* out) {
    // Without the flush a line to a pipe could sit in the buffer until many more had followed, and
    // a failed write would go unnoticed here.
    return std::fputs(text.c_str(), out) >= 0 && std::fflush(out) == 0;
}

// Names, models and capacity levels go through this on their way into a text line. The JSON fields
// take the raw strings instead, since json_string does the escaping there.
std::string shown(const std::string& name) { return printable_power_supply_text(name); }

std::string device_line(const power::DeviceSummary& d) {
    std::string line = "device " + shown(d.name) + ": ";
    // A percentage is preferred, then the supply's own word for its level, then a fixed phrase, so
    // the part after the name is there even when neither was reported.
    line += d.level                   ? std::to_string(*d.level) + "%"
            : d.capacityLevel.empty() ? "level unknown"
                                      : shown(d.capacityLevel);
    // Unlike a battery's line, a peripheral's leaves an unknown state out.
    if (d.state != PowerState::Unknown) line += std::string(", ") + power::state_name(d.state);
    if (!d.model.empty()) line += ", " + shown(d.model);
    return line;
}

}  // namespace

std::string battery_line(const std::string& name, int level, PowerState state, std::optional<int> minutes,
                         std::optional<int> health) {
    std::string line = name.empty() ? "" : shown(name) + ": ";
    line += std::to_string(level) + "%, " + power::state_name(state);
    // Only charging and discharging have a time to give, known or not.
    if (state == PowerState::Discharging || state == PowerState::Charging) {
        if (minutes)
            line +=
                ", " + power::format_minutes(minutes) + (state == PowerState::Charging ? " until full" : " remaining");
        else
            line += ", time unknown";
    }
    if (health) line += ", health " + std::to_string(*health) + "%";
    return line;
}

// Shares device_line's order of fallbacks for the level but drops the state, and gives the model
// in place of the folder name rather than beside it.
std::string device_words(const power::DeviceSummary& d) {
    const std::string what = shown(d.model.empty() ? d.name : d.model);
    if (d.level) return what + " " + std::to_string(*d.level) + "%";
    return what + " " + (d.capacityLevel.empty() ? std::string("level unknown") : shown(d.capacityLevel));
}

std::string status_text(const PowerSummary& s) {
    std::string text;
    if (!s.present) {
        text = "no battery\n";
    } else {
        for (const power::BatterySummary& b : s.batteries)
            text += battery_line(b.name, b.level, b.state, b.minutesLeft, b.healthPercent) + "\n";
        text += battery_line("all", s.level, s.state, s.minutesLeft, s.healthPercent) + "\n";
    }
    // Outside the branch above, so peripherals are listed on a machine without a battery too,
    // after "no battery".
    for (const power::DeviceSummary& d : s.devices) text += device_line(d) + "\n";
    return text;
}

std::string watch_text(const PowerSummary& s) {
    std::string line = s.present ? battery_line("", s.level, s.state, s.minutesLeft, s.healthPercent) : "no battery";
    // The first peripheral is set off by "; " and later ones by ", ", as in "no battery; MX Master
    // 3 80%, K380 Low".
    for (std::size_t i = 0; i < s.devices.size(); ++i) line += (i ? ", " : "; ") + device_words(s.devices[i]);
    return line + "\n";
}

std::string bar_class(const PowerSummary& s, Levels levels) {
    // The state is judged before the level, so a battery at 3 % that is charging, or held there,
    // is not classed as critical.
    switch (s.state) {
    case PowerState::Charging: return "charging";
    // Plugged in and held (a charge threshold): as full as it will get.
    case PowerState::Full:
    case PowerState::NotCharging: return "full";
    default: break;
    }
    if (s.charging) return "charging";
    // Critical is tested first because its levels usually lie within the low range as well. With
    // 20 and 5, a level of 5 gives "critical", 6 and 20 give "low", and 21 gives "discharging".
    // The test for above 0 keeps a switched-off level from matching a battery at 0 %.
    if (levels.critical > 0 && s.level <= levels.critical) return "critical";
    if (levels.low > 0 && s.level <= levels.low) return "low";
    return "discharging";
}

std::string status_json(const PowerSummary& s, Levels levels) {
    std::string json = "{\"present\": " + std::string(s.present ? "true" : "false");
    // These keys are missing when there is no battery; the arrays and the bar's keys further down
    // are written in either case.
    if (s.present) {
        json += ", \"level\": " + std::to_string(s.level) + ", \"state\": " + json_string(power::state_key(s.state)) +
                ", \"charging\": " + (s.charging ? "true" : "false") +
                ", \"minutes_left\": " + json_number(s.minutesLeft) + ", \"health\": " + json_number(s.healthPercent);
    }
    json += ", \"batteries\": [";
    for (std::size_t i = 0; i < s.batteries.size(); ++i) {
        const power::BatterySummary& b = s.batteries[i];
        json += std::string(i ? ", " : "") + "{\"name\": " + json_string(b.name) +
                ", \"level\": " + std::to_string(b.level) + ", \"state\": " + json_string(power::state_key(b.state)) +
                ", \"minutes_left\": " + json_number(b.minutesLeft) + ", \"health\": " + json_number(b.healthPercent) +
                "}";
    }
    json += "], \"devices\": [";
    for (std::size_t i = 0; i < s.devices.size(); ++i) {
        const power::DeviceSummary& d = s.devices[i];
        json += std::string(i ? ", " : "") + "{\"name\": " + json_string(d.name) +
                ", \"model\": " + json_string(d.model) + ", \"level\": " + json_number(d.level) +
                ", \"capacity_level\": " + (d.capacityLevel.empty() ? "null" : json_string(d.capacityLevel)) +
                ", \"state\": " + json_string(power::state_key(d.state)) + "}";
    }
    json += "]";
    // What a Waybar custom module with "return-type": "json" reads.
    std::string text = s.present ? std::to_string(s.level) + "%" : "no battery";
    // The tooltip is the whole multi-line status text. Its inner newlines are escaped by
    // json_string, so the object still takes one line of output; the last one is dropped so that
    // the tooltip does not end in an empty line.
    std::string tooltip = status_text(s);
    if (!tooltip.empty() && tooltip.back() == '\n') tooltip.pop_back();
    json += ", \"text\": " + json_string(text) + ", \"tooltip\": " + json_string(tooltip) +
            ", \"class\": " + json_string(s.present ? bar_class(s, levels) : "unknown") +
            ", \"percentage\": " + std::to_string(s.present ? s.level : 0);
    return json + "}\n";
}

int print_status(const std::string& root, Format format, std::FILE* out, Levels levels) {
    const PowerSummary s = power::read_power_summary(root);
    if (!emit(format == Format::Json ? status_json(s, levels) : status_text(s), out)) return 1;
    // Peripherals do not count: with only a mouse listed the result is 1, though the summary was
    // printed.
    return s.present ? 0 : 1;
}

int watch_status(const std::string& root, Format format, int pollMs, std::FILE* out, Levels levels) {
    // The same wakes as the window's: udev events on the kernel's folder,
    // else the source's poll.
    std::unique_ptr<BatterySource> source = make_power_supply_source(root);
    const int fd = source->fd();
    int interval = pollMs;
    if (interval <= 0)
        interval =
            fd >= 0 ? std::min(power::PowerTracker::kSampleMs, source->poll_interval_ms()) : source->poll_interval_ms();
    power::PowerTracker tracker;
    std::string last;
    // Counted from the source's creation, so the first on_poll comes one full interval later.
    std::int64_t polled = monotonic_ms();
    // The source hands back its same reading object when no value changed:
    // then only the time-left average, which time moves, can change the
    // line, and it is fed such a reading every kSampleMs.
    std::shared_ptr<const power::PowerReading> fed;
    std::int64_t fedMs = 0;
    for (;;) {
        // The source's own poll (the folder's listing, a walk a minute) at
        // its own pace, however often the values are read.
        if (const std::int64_t now = monotonic_ms(); now - polled >= source->poll_interval_ms()) {
            source->on_poll();
            polled = now;
        }
        const BatterySnapshot b = source->read();
        // Taken again because on_poll and read may have used up time since the check above.
        const std::int64_t now = monotonic_ms();
        // Without a reading the body runs on each pass, so a battery's disappearance reaches the
        // line at once, from the tracker's last summary.
        if (!b.reading || b.reading != fed || now - fedMs >= power::PowerTracker::kSampleMs) {
            const PowerSummary& s = b.reading ? tracker.update(*b.reading, now) : tracker.last();
            // Holding the pointer keeps the object alive, so a new reading cannot be given the
            // same address and be mistaken for the old one.
            fed = b.reading;
            fedMs = now;
            const std::string line = format == Format::Json ? status_json(s, levels) : watch_text(s);
            if (line != last) {
                if (!emit(line, out)) return 1;
                last = line;
            }
        }
        // Standard output is watched too: a reader that went shows as an
        // error or hang-up at once, though nothing changes to write.
        pollfd p[2] = {{::fileno(out), 0, 0}, {fd, POLLIN, 0}};
        // Asking for no events on out's entry is enough, as poll reports errors and hang-ups
        // regardless. It comes first so that a source without a descriptor is left out by passing
        // a count of 1.
        const int n = ::poll(p, fd >= 0 ? 2 : 1, interval);
        // After an interrupted wait n is negative, so the checks below skip revents and the loop
        // simply reads again.
        if (n < 0 && errno != EINTR) return 1;
        if (n > 0 && (p[0].revents & (POLLERR | POLLHUP | POLLNVAL))) return 1;
        if (n > 0 && fd >= 0 && (p[1].revents & POLLIN)) source->on_readable();
    }
}

}  // namespace osp::rt::statusline
