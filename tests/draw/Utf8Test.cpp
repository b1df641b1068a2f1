// SPDX-License-Identifier: MIT
#include "draw/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace osp::rt;

namespace {
// Feeds utf8_next a string until the position reaches its end and compares the collected code
// points with a table. The loop ends only if each call moves pos forward, bad bytes included.
std::u32string decode(std::string_view s) {
    std::u32string out;
    for (std::size_t pos = 0; pos < s.size();) out += utf8_next(s, pos);
    return out;
}
}  // namespace

TEST(Utf8, DecodesValidAndReplacesEachBadByte) {
    struct Case {
        const char* name;
        std::string in;
        std::u32string want;
    };
    // In "\xE2\x82z" the lead byte needs two continuation bytes but gets one, so E2 and 82 each
    // become U+FFFD and z survives.
    const Case cases[] = {
        {"ascii", "Wifi 08hr", U"Wifi 08hr"},
        {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x8B", U"\u00E9\u20AC\U0001F50B"},
        {"stray continuation",
         "a\x80"
         "b",
         U"a\uFFFDb"},
        {"invalid lead bytes", "\xC0\xC1\xF5\xFF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"overlong three-byte", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"cut short at the end", "ok\xE2\x82", U"ok\uFFFD\uFFFD"},
        {"cut short by ascii", "\xE2\x82z", U"\uFFFD\uFFFDz"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.in), c.want) << c.name;
}
