// SPDX-License-Identifier: MIT
#include "services/bus/Printable.h"

#include <cstdint>
#include <cstdio>

namespace osp::rt {

namespace {

void hex(std::string& out, unsigned char byte) {
    // Four characters and the terminating NUL: byte 0x1b becomes \x1b.
    char buf[5];
    std::snprintf(buf, sizeof buf, "\\x%02x", byte);
    out += buf;
}

// Length of the well-formed UTF-8 sequence at s (0: not one).
std::size_t sequence(std::string_view s) {
    // Unsigned, since a plain char may be signed and bytes from 0x80 up would then compare as
    // negative.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // A sequence cut off by the end of the text counts as malformed, which also keeps b(i) within
    // s.
    if (n == 0 || s.size() < n) return 0;
    for (std::size_t i = 1; i < n; ++i)
        if ((b(i) & 0xC0) != 0x80) return 0;
    if (n == 3 && ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) >= 0xA0))) return 0;  // overlong, surrogate
    if (n == 4 && ((c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) >= 0x90))) return 0;  // overlong, past U+10FFFF
    return n;
}

}  // namespace

// Walks the text once, copying what may be shown and escaping the rest; an escaped byte grows to
// four characters, so the reserve is only a first estimate.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F)
                hex(out, c);
            else
                out += char(c);
            ++i;
            continue;
        }
        const std::size_t n = sequence(text.substr(i));
        // U+0080..U+009F (C1, "\xc2\x9b" is CSI) are controls too.
        if (n == 0 || (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
            // A C1 control has both its bytes escaped. A malformed start costs one byte only, so
            // the next is judged afresh: E2 followed by "A" gives \xe2 and then a plain A.
            for (std::size_t k = 0; k < (n ? n : 1); ++k) hex(out, static_cast<unsigned char>(text[i + k]));
            i += n ? n : 1;
            continue;
        }
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace osp::rt
