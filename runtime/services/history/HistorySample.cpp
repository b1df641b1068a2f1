// SPDX-License-Identifier: MIT
#include "services/history/HistorySample.h"

#include <charconv>

namespace osp::rt::history {

namespace {

using power::PowerState;

// Converts a sample to one line of ten words parted by single spaces, and back. The writing side
// puts a dash for an unknown value and replaces characters in device names that would break the
// line apart. The reading side is strict: one bad word refuses the whole line. Both sides depend
// on the same order of words and the same state letters, so a change to one needs the same change
// in the other.
void put_number(std::string& out, std::optional<long> v) {
    out += ' ';
    if (v)
        out += std::to_string(*v);
    else
        out += '-';
}

// The number must fill the whole word: "12x", an empty word and a value too large for T are all
// refused.
template <class T>
bool number(std::string_view word, T& out) {
    const char* first = word.data();
    const char* last = first + word.size();
    auto [end, ec] = std::from_chars(first, last, out);
    return ec == std::errc() && end == last && first != last;
}

// A dash means unknown and succeeds with out empty; a negative number makes the line invalid.
template <class T>
bool optional_number(std::string_view word, std::optional<T>& out) {
    if (word == "-") {
        out.reset();
        return true;
    }
    T v{};
    if (!number(word, v) || v < 0) return false;
    out = v;
    return true;
}

// A peripheral's name as one word of the line: no spaces, commas or '='.
std::string word_of(const std::string& name) {
    // An empty name becomes "?", since parse_peripherals refuses an item with nothing before its
    // "=".
    std::string w = name.empty() ? "?" : name;
    for (char& c : w)
        if (c == ' ' || c == ',' || c == '=' || c < 0x21 || c == 0x7f) c = '_';
    return w;
}

// Takes "mouse=55,pen=90" apart at the commas. On failure out may already hold the earlier items,
// so the caller must discard it.
bool parse_peripherals(std::string_view word, std::vector<std::pair<std::string, int>>& out) {
    out.clear();
    if (word == "-") return true;
    while (!word.empty()) {
        const std::size_t comma = word.find(',');
        std::string_view item = word.substr(0, comma);
        const std::size_t eq = item.find('=');
        int level = 0;
        if (eq == 0 || eq == std::string_view::npos || !number(item.substr(eq + 1), level) || level < 0 || level > 100)
            return false;
        out.emplace_back(std::string(item.substr(0, eq)), level);
        if (comma == std::string_view::npos) break;
        word.remove_prefix(comma + 1);
        // A comma at the end promises another item, so "mouse=55," is refused.
        if (word.empty()) return false;
    }
    return true;
}

}  // namespace

// These letters are part of the stored format; parse_line has to know each of them.
char state_letter(PowerState s) {
    switch (s) {
    case PowerState::Charging: return 'C';
    case PowerState::Discharging: return 'D';
    case PowerState::NotCharging: return 'N';
    case PowerState::Full: return 'F';
    case PowerState::Unknown: break;
    }
    return 'U';
}

std::string format_line(const Sample& s) {
    std::string out = std::to_string(s.time);
    out += ' ';
    out += std::to_string(s.level);
    out += ' ';
    out += state_letter(s.state);
    out += s.energy ? " Wh" : " Ah";
    put_number(out, s.now);
    put_number(out, s.full);
    put_number(out, s.design);
    put_number(out, s.rate);
    put_number(out, s.cycles ? std::optional<long>(*s.cycles) : std::nullopt);
    out += ' ';
    // The last word is never left empty, or the line would have nine words and be refused on
    // reading.
    if (s.peripherals.empty()) out += '-';
    for (std::size_t i = 0; i < s.peripherals.size(); ++i) {
        if (i) out += ',';
        out += word_of(s.peripherals[i].first);
        out += '=';
        out += std::to_string(s.peripherals[i].second);
    }
    out += '\n';
    return out;
}

// Accepts for example "1700000000 80 D Wh 40000000 50000000 - 9000000 - mouse=55", without the
// newline.
bool parse_line(std::string_view line, Sample& out) {
    std::string_view words[10];
    std::size_t count = 0;
    while (!line.empty()) {
        if (count == 10) return false;
        const std::size_t space = line.find(' ');
        words[count++] = line.substr(0, space);
        // Two spaces in a row give an empty word, which would shift the meaning of those after it.
        if (words[count - 1].empty()) return false;
        if (space == std::string_view::npos) break;
        line.remove_prefix(space + 1);
        if (line.empty()) return false;
    }
    if (count != 10 || words[2].size() != 1) return false;
    Sample s;
    if (!number(words[0], s.time) || !number(words[1], s.level) || s.level < 0 || s.level > 100) return false;
    switch (words[2][0]) {
    case 'C': s.state = PowerState::Charging; break;
    case 'D': s.state = PowerState::Discharging; break;
    case 'N': s.state = PowerState::NotCharging; break;
    case 'F': s.state = PowerState::Full; break;
    case 'U': s.state = PowerState::Unknown; break;
    default: return false;
    }
    if (words[3] != "Wh" && words[3] != "Ah") return false;
    s.energy = words[3] == "Wh";
    if (!optional_number(words[4], s.now) || !optional_number(words[5], s.full) ||
        !optional_number(words[6], s.design) || !optional_number(words[7], s.rate) ||
        !optional_number(words[8], s.cycles) || !parse_peripherals(words[9], s.peripherals))
        return false;
    // Handed over only once all words were valid, so a refused line leaves the caller's sample
    // untouched.
    out = std::move(s);
    return true;
}

}  // namespace osp::rt::history
