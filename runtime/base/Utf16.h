// Conversions between UTF-16 code units and UTF-8 / UTF-32, shared by String
// and the registry file.
#pragma once

#include <string>
#include <string_view>

namespace osp::rt {

// Appends one code point as UTF-16 (a surrogate pair above U+FFFF). Values
// above U+10FFFF become U+FFFD; lone surrogate values are kept as they are.
void append_utf16(std::u16string& out, char32_t cp);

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

} // namespace osp::rt
