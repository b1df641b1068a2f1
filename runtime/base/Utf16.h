// SPDX-License-Identifier: MIT
// Conversions between UTF-16 code units and UTF-8 / UTF-32, shared by String
// and the registry file.
#pragma once

#include <string>
#include <string_view>

namespace osp::rt {

// Writes cp as append_utf16 does at out, which has room for two units;
// returns the end of what it wrote.
inline char16_t* put_utf16(char16_t* out, char32_t cp) {
    if (cp < 0x10000) {
        *out++ = static_cast<char16_t>(cp);
    } else if (cp <= 0x10FFFF) {
        cp -= 0x10000;
        *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
        *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        *out++ = u'\uFFFD';
    }
    return out;
}

// Appends one code point as UTF-16 (a surrogate pair above U+FFFF). Values
// above U+10FFFF become U+FFFD; lone surrogate values are kept as they are.
inline void append_utf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        char16_t units[2];
        out.append(units, put_utf16(units, cp));
    }
}

// Appends a NUL-terminated wide text, each wchar_t as append_utf16 takes it.
void append_utf16(std::u16string& out, const wchar_t* text);

// Appends one scalar value as UTF-8.
void append_utf8(std::string& out, char32_t cp);

// Decodes one well-formed UTF-8 sequence at text[pos] (no overlongs, no
// surrogates, nothing above U+10FFFF). Returns its length, or 0 when the
// bytes there are not valid UTF-8.
std::size_t decode_utf8(std::string_view text, std::size_t pos, char32_t& cp);

// UTF-8 with invalid bytes read as Latin-1, so that no input is lost.
std::u16string utf16_from_lenient_utf8(std::string_view text);

// Strict: false on any invalid sequence.
bool utf16_from_utf8(std::string_view text, std::u16string& out);

// Reads the surrogate pair at units[i] if there is one. Returns the number of
// units consumed (2 for a pair, 1 otherwise); cp is the scalar value, or the
// lone surrogate itself, which the caller must handle.
std::size_t next_code_point(std::u16string_view units, std::size_t i, char32_t& cp);

inline bool is_surrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// Unpaired surrogates become U+FFFD.
std::string utf8_from_utf16(std::u16string_view units);

}  // namespace osp::rt
