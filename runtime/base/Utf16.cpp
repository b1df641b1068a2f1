// SPDX-License-Identifier: MIT
#include "base/Utf16.h"

#include <algorithm>

namespace osp::rt {

void append_utf16(std::u16string& out, const wchar_t* text) {
    // Through a buffer on the stack, so the text grows once for a short one.
    char16_t chunk[64];
    while (*text != L'\0') {
        char16_t* p = chunk;
        // One code point may need two units, so the loop goes on only while two are free: at chunk
        // + 62 a surrogate pair still fills slots 62 and 63.
        for (; *text != L'\0' && p <= chunk + 62; ++text) p = put_utf16(p, static_cast<char32_t>(*text));
        out.append(chunk, static_cast<std::size_t>(p - chunk));
    }
}

// The lead byte tells the length and each later byte carries six bits: U+00E9 becomes C3 A9.
// Surrogates are not checked here, so callers must replace them first.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Returns the number of bytes used, or 0 for a malformed sequence, when cp may hold a partial
// value. pos must lie inside text. For E2 82 AC, cp goes from 0x02 to 0x82 to 0x20AC and the
// result is 3.
std::size_t decode_utf8(std::string_view text, std::size_t pos, char32_t& cp) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    std::size_t length;
    char32_t min;
    // C0 and C1 could only start overlong forms and are left out; leads above F4 would pass
    // U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        min = 0x80;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        min = 0x800;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        min = 0x10000;
        cp = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() - pos < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Well-formed bytes can still give a forbidden value: E0 80 80 decodes to 0, below its minimum
    // of 0x800, and ED A0 80 to the surrogate D800.
    if (cp < min || cp > 0x10FFFF || is_surrogate(cp)) return 0;
    return length;
}

std::u16string utf16_from_lenient_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    // ASCII, the usual case, is widened as it is.
    if (i == text.size()) return std::u16string(text.begin(), text.end());
    // No byte gives more than one unit (a four-byte sequence gives two), so
    // the text is sized once and trimmed to what was written.
    std::u16string out(text.size(), u'\0');
    char16_t* const start = out.data();
    char16_t* p = std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(i), start);
    while (i < text.size()) {
        char32_t cp;
        const std::size_t n = decode_utf8(text, i, cp);
        if (n == 0) {
            *p++ = static_cast<unsigned char>(text[i]);
            // Skips just the one bad byte, so a valid sequence right after it is still decoded.
            ++i;
        } else {
            p = put_utf16(p, cp);
            i += n;
        }
    }
    out.resize(static_cast<std::size_t>(p - start));
    return out;
}

// The strict counterpart of utf16_from_lenient_utf8: it appends to out and stops at the first
// malformed sequence, leaving in out what was decoded before it.
bool utf16_from_utf8(std::string_view text, std::u16string& out) {
    out.reserve(out.size() + text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out.push_back(static_cast<unsigned char>(text[i++]));
            continue;
        }
        char32_t cp;
        const std::size_t n = decode_utf8(text, i, cp);
        if (n == 0) return false;
        append_utf16(out, cp);
        i += n;
    }
    return true;
}

// Reads the code point at i, which must be inside units, and returns how many units it took. D83D
// DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600 and 2.
std::size_t next_code_point(std::u16string_view units, std::size_t i, char32_t& cp) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size()) {
        const char16_t low = units[i + 1];
        if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
            return 2;
        }
    }
    // A surrogate without its partner comes back unchanged as one unit, so the caller has to test
    // for it.
    cp = u;
    return 1;
}

std::string utf8_from_utf16(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    // The ASCII run at the start (often the whole text) is copied as it is.
    std::size_t i = 0;
    while (i < units.size() && units[i] < 0x80) ++i;
    out.resize(i);
    for (std::size_t k = 0; k < i; ++k) out[k] = static_cast<char>(units[k]);
    while (i < units.size()) {
        char32_t cp;
        i += next_code_point(units, i, cp);
        // UTF-8 has no form for a lone surrogate, so U+FFFD stands in for it and the output stays
        // valid.
        append_utf8(out, is_surrogate(cp) ? U'\uFFFD' : cp);
    }
    return out;
}

}  // namespace osp::rt
