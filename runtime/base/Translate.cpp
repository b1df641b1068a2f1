// SPDX-License-Identifier: MIT
#include "base/Translate.h"

#include <libintl.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>

namespace osp::rt {
namespace {
constexpr const char* kDomain = "osp";
}

const char* tr(const char* english) { return dgettext(kDomain, english); }

std::string format_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // The first pass only measures and uses up args, which is why the second pass reads from the
    // copy.
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n > 0 ? std::size_t(n) : 0, '\0');
    // The extra byte is for the terminator, which lands on the string's own; a negative n skips
    // this and returns an empty text.
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

void use_translations(const std::string& dir) {
    std::setlocale(LC_MESSAGES, "");
    bindtextdomain(kDomain, dir.c_str());
    bind_textdomain_codeset(kDomain, "UTF-8");
}

}  // namespace osp::rt
