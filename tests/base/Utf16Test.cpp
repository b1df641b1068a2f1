// SPDX-License-Identifier: MIT
#include "base/Utf16.h"

#include <gtest/gtest.h>

#include <string>

using namespace osp::rt;

// Tests the conversions beneath the string class: strict UTF-8 decoding, the round trip through
// UTF-8, and appending wide text. The strict decoder reports failure where the string constructor
// would fall back to Latin-1.
TEST(Utf16, StrictDecodeRejectsWhatLenientKeepsAsLatin1) {
    // In order: a stray continuation byte, two overlong forms, an encoded surrogate, a value above
    // U+10FFFF and a cut sequence.
    const char* invalid[] = {"\x80", "\xc1\xbf", "\xe0\x80\xaf", "\xed\xbf\xbf", "\xf5\x80\x80\x80", "a\xc3"};
    for (const char* text : invalid) {
        std::u16string out;
        EXPECT_FALSE(utf16_from_utf8(text, out)) << text;
    }
    std::u16string out;
    ASSERT_TRUE(utf16_from_utf8("\x7f\xc2\x80\xef\xbf\xbf\xf4\x8f\xbf\xbf", out));
    EXPECT_EQ(out, (std::u16string{0x7F, 0x80, 0xFFFF, 0xDBFF, 0xDFFF}));
}

TEST(Utf16, EveryScalarValueRoundTrips) {
    // Every value below 0x20000, then every 31st to keep the run short.
    for (char32_t cp = 0; cp <= 0x10FFFF; cp += (cp < 0x20000 ? 1 : 0x1F)) {
        if (is_surrogate(cp)) continue;
        std::u16string units;
        append_utf16(units, cp);
        std::u16string back;
        ASSERT_TRUE(utf16_from_utf8(utf8_from_utf16(units), back)) << std::hex << static_cast<unsigned>(cp);
        ASSERT_EQ(back, units) << std::hex << static_cast<unsigned>(cp);
    }
}

TEST(Utf16, WideTextAppendsAsItsCharactersOneByOne) {
    // Long enough to pass through more than one piece, with pairs, lone
    // halves and values out of range at every place around a piece's end.
    for (std::size_t at = 58; at < 70; ++at) {
        std::wstring text(140, L'x');
        text[at] = wchar_t(0x1F600);
        text[at + 1] = wchar_t(0xD800);
        text[at + 2] = wchar_t(0x110000);
        text[at + 3] = wchar_t(-1);
        text[at + 4] = wchar_t(0x10FFFF);
        text[at + 64] = wchar_t(0x10000);
        std::u16string expected = u"kept";
        // The one-character overload serves as the reference.
        for (wchar_t c : text) append_utf16(expected, static_cast<char32_t>(c));
        std::u16string out = u"kept";
        append_utf16(out, text.c_str());
        ASSERT_EQ(out, expected) << at;
    }
    std::u16string out = u"kept";
    append_utf16(out, L"");
    EXPECT_EQ(out, u"kept");
}
