// SPDX-License-Identifier: MIT
// Terminal columns taken by UTF-8 text, and cutting or padding it to a width.
#pragma once

#include <string>
#include <string_view>

namespace osp::rt::term {

// 0 for combining marks, 2 for wide East Asian and emoji, 1 otherwise.
int char_width(char32_t c);
int text_width(std::string_view utf8);
// At most width columns of text; a cut ends in "…".
std::string fit_text(std::string_view utf8, int width);
// fit_text, then spaces up to exactly width columns.
std::string pad_text(std::string_view utf8, int width);

}  // namespace osp::rt::term
