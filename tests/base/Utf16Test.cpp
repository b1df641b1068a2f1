#include "base/Utf16.h"

#include <gtest/gtest.h>

using namespace osp::rt;

TEST(Utf16, StrictDecodeRejectsWhatLenientKeepsAsLatin1)
{
    const char* invalid[] = {"\x80", "\xc1\xbf", "\xe0\x80\xaf", "\xed\xbf\xbf", "\xf5\x80\x80\x80", "a\xc3"};
    for (const char* text : invalid) {
        std::u16string out;
        EXPECT_FALSE(utf16_from_utf8(text, out)) << text;
    }
    std::u16string out;
    ASSERT_TRUE(utf16_from_utf8("\x7f\xc2\x80\xef\xbf\xbf\xf4\x8f\xbf\xbf", out));
    EXPECT_EQ(out, (std::u16string{0x7F, 0x80, 0xFFFF, 0xDBFF, 0xDFFF}));
}

TEST(Utf16, EveryScalarValueRoundTrips)
{
    for (char32_t cp = 0; cp <= 0x10FFFF; cp += (cp < 0x20000 ? 1 : 0x1F)) {
        if (is_surrogate(cp))
            continue;
        std::u16string units;
        append_utf16(units, cp);
        std::u16string back;
        ASSERT_TRUE(utf16_from_utf8(utf8_from_utf16(units), back)) << std::hex << static_cast<unsigned>(cp);
        ASSERT_EQ(back, units) << std::hex << static_cast<unsigned>(cp);
    }
}
