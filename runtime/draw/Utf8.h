// SPDX-License-Identifier: MIT
// Strict UTF-8 decoding for text drawing.
#pragma once

#include <cstddef>
#include <string_view>

namespace osp::rt {

inline constexpr char32_t kReplacementChar = U'\uFFFD';

// Decodes the code point at s[pos] and advances pos past it. Invalid input
// (stray continuation bytes, overlong forms, surrogates, values past U+10FFFF,
// sequences cut short) yields U+FFFD and consumes one byte, so decoding
// always moves forward and resynchronises at the next lead byte.
char32_t utf8_next(std::string_view s, std::size_t& pos);

}  // namespace osp::rt
