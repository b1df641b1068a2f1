/*
 * Turns a power summary into text or JSON and writes it to a stdio stream, once or for as long as
 * the stream takes it. The formatting functions only build strings, line ends included, so the
 * printing functions can compare and write their results whole. The one-shot path reads the
 * summary, formats it and writes it. The watching path waits on a battery source, samples a
 * tracker at each wake and writes only when the formatted line differs from the last one written.
 */
#include "services/status/StatusOutput.h"

#include "battery/BatterySource.h"
#include "services/power/PowerTracker.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>

namespace osp::rt::status {

using power::PowerState;
using power::PowerSummary;

namespace {

std::string json_string(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string json_number(std::optional<int> n)
{
    return n ? std::to_string(*n) : "null";
}

std::int64_t monotonic_ms()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened to 64 bits before the multiplication; the nanoseconds are cut, not rounded: 12 s and
    // 345678901 ns give 12345.
    return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

bool emit(const std::string& text, std::FILE* out)
{
    // The flush hands a line to a piped reader at once instead of leaving it in the buffer, and
    // brings a write error out now, while the caller can still act on it.
    return std::fputs(text.c_str(), out) >= 0 && std::fflush(out) == 0;
}

} // namespace

std::string battery_line(const std::string& name, int level, PowerState state, std::optional<int> minutes,
                         std::optional<int> health)
{
    std::string line = name.empty() ? "" : name + ": ";
    line += std::to_string(level) + "%, " + power::state_name(state);
    // Only charging and discharging have a time to give, known or not.
    if (state == PowerState::Discharging || state == PowerState::Charging) {
        if (minutes)
            line += ", " + power::format_minutes(minutes) +
                    (state == PowerState::Charging ? " until full" : " remaining");
        else
            line += ", time unknown";
    }
    if (health)
        line += ", health " + std::to_string(*health) + "%";
    return line;
}

std::string status_text(const PowerSummary& s)
{
    if (!s.present)
        return "no battery\n";
    std::string text;
    for (const power::BatterySummary& b : s.batteries)
        text += battery_line(b.name, b.level, b.state, b.minutesLeft, b.healthPercent) + "\n";
    return text + battery_line("all", s.level, s.state, s.minutesLeft, s.healthPercent) + "\n";
}

std::string watch_text(const PowerSummary& s)
{
    if (!s.present)
        return "no battery\n";
    return battery_line("", s.level, s.state, s.minutesLeft, s.healthPercent) + "\n";
}

std::string status_json(const PowerSummary& s)
{
    std::string json = "{\"present\": " + std::string(s.present ? "true" : "false");
    // Without a battery the summary's own keys are left out, not set to null, while the batteries
    // array is still written.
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
    return json + "]}\n";
}

int print_status(const std::string& root, Format format, std::FILE* out)
{
    const PowerSummary s = power::read_power_summary(root);
    if (!emit(format == Format::Json ? status_json(s) : status_text(s), out))
        return 1;
    return s.present ? 0 : 1;
}

int watch_status(const std::string& root, Format format, int pollMs, std::FILE* out)
{
    // The same wakes as the window's: udev events on the kernel's folder,
    // else the source's poll.
    std::unique_ptr<BatterySource> source = make_power_supply_source(root);
    const int fd = source->fd();
    int interval = pollMs;
    if (interval <= 0)
        interval = fd >= 0 ? std::min(power::PowerTracker::kSampleMs, source->poll_interval_ms())
                           : source->poll_interval_ms();
    power::PowerTracker tracker(root);
    // Empty, which no formatted line is, so the first pass prints.
    std::string last;
    for (;;) {
        const PowerSummary& s = tracker.sample(monotonic_ms());
        const std::string line = format == Format::Json ? status_json(s) : watch_text(s);
        if (line != last) {
            if (!emit(line, out))
                return 1;
            last = line;
        }
        pollfd p{fd, POLLIN, 0};
        // With no descriptor the count is 0 and poll serves as a plain sleep of interval
        // milliseconds.
        const int n = ::poll(&p, fd >= 0 ? 1 : 0, interval);
        // A signal that was handled only cuts the wait short, and the loop samples again; other
        // poll errors end the watch.
        if (n < 0 && errno != EINTR)
            return 1;
        if (n > 0)
            source->on_readable();
    }
}

} // namespace osp::rt::status
