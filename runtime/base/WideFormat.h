// SPDX-License-Identifier: MIT
// The two ways String::Format has of formatting: our own, for the
// conversions applications use, and vswprintf for everything else. Both are
// here so that tests can hold one against the other.
#pragma once

#include <cstdarg>
#include <string>

namespace osp::rt {

enum class FormatOutcome {
    done,         // out holds the text
    failed,       // vswprintf refused the format or an argument; out untouched
    not_handled,  // format_own leaves this one to format_libc; out untouched
};

// The format as vswprintf writes it in String::Format's locale (C.UTF-8 for
// "%s", C for the rest), as UTF-16 cut to maxLength units, never ending the
// cut on a high surrogate. Handled: d i u o x X with the flags - + space # 0,
// width and precision (digits or '*'), lengths hh h l ll j z t; s and ls;
// c and lc; "%%". Anything else answers not_handled before out is touched,
// and the arguments are to be read again from the start: floats, "%n", "%p",
// positional arguments, the ' and I flags, a null string, a character that
// would write NUL or WEOF or that btowc refuses, UTF-8 in "%s" that is not
// well-formed, widths or precisions above 2^20, a text of more than INT_MAX
// units. maxLength > 0 and format != nullptr.
FormatOutcome format_own(std::u16string& out, int maxLength, const wchar_t* format, va_list args);

// vswprintf in that locale, with the same cut; never not_handled.
FormatOutcome format_libc(std::u16string& out, int maxLength, const wchar_t* format, va_list args);

}  // namespace osp::rt
