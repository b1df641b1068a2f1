// SPDX-License-Identifier: MIT
#include "battery/PowerSupplyValue.h"

#include "base/Utf16.h"

#include <charconv>
#include <climits>
#include <cstdio>

namespace osp::rt {

// Turns the raw text of power supply files into a checked number or into text fit for printing.
// The number parse runs the trim first, while the escaper takes its text as given, trailing
// newline included. The trim cuts only the end and returns a view into the caller's characters,
// which must outlive it.
std::string_view trim_power_supply_text(std::string_view text) {
    const std::size_t end = text.find_last_not_of(" \t\r\n");
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

bool parse_power_supply_int(std::string_view text, long& out) {
    const std::string_view digits = trim_power_supply_text(text);
    if (digits.empty()) return false;
    long value = 0;
    const char* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    // from_chars accepts neither a leading blank nor a plus sign, and ptr != end refuses "12x".
    // Where long is wider than int, 3000000000 parses but fails the range check.
    if (ec != std::errc() || ptr != end || value < INT_MIN || value > INT_MAX) return false;
    out = value;
    return true;
}

std::string printable_power_supply_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char escaped[8];
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t n = decode_utf8(text, i, cp);
        if (n == 0) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[i]));
            out += escaped;
            // Stepping a single byte lets decoding resume at the very next one.
            ++i;
            continue;
        }
        if (cp < 0x20 || cp == 0x7f) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", unsigned(cp));
            out += escaped;
        } else if (cp >= 0x80 && cp < 0xa0) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(cp));
            out += escaped;
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

}  // namespace osp::rt
