// SPDX-License-Identifier: MIT
#include <osp/Base.h>

#include <gtest/gtest.h>

#include <climits>

using Osp::Base::E_FAILURE;
using Osp::Base::E_INVALID_ARG;
using Osp::Base::E_SUCCESS;
using Osp::Base::String;

// Checks the UTF-16 string class: building it from wide and 8-bit text, copying, appending,
// formatting, comparing and turning it back into UTF-8. Expectations use Units() where single code
// units matter, because ToUtf8 replaces lone surrogates and would hide the difference. Each test
// builds its own strings, so they can run in any order.
TEST(String, WideTextBecomesUtf16WithSurrogatePairs) {
    const String s(L"a\u00e9\U0001F600");
    EXPECT_EQ(s.Units(), (std::u16string{u'a', 0x00E9, 0xD83D, 0xDE00}));
    // The length counts UTF-16 units: three characters, but the last one takes two.
    EXPECT_EQ(s.GetLength(), 4);
    EXPECT_EQ(String(static_cast<const wchar_t*>(nullptr)).GetLength(), 0);
}

TEST(String, EightBitTextIsUtf8WithInvalidBytesAsLatin1) {
    struct Case {
        const char* in;
        std::u16string units;
    };
    // In the invalid rows each byte becomes one unit of the same value, so a cut three-byte
    // sequence gives two units.
    const Case cases[] = {
        {"plain", u"plain"},
        {"caf\xc3\xa9", u"caf\u00e9"},
        {"\xf0\x9f\x98\x80", u"\U0001F600"},
        {"caf\xe9", u"caf\u00e9"},                                     // Latin-1 byte
        {"\xc0\xaf", std::u16string{0xC0, 0xAF}},                      // overlong '/'
        {"\xed\xa0\x80", std::u16string{0xED, 0xA0, 0x80}},            // encoded surrogate
        {"\xe2\x82", std::u16string{0xE2, 0x82}},                      // cut sequence
        {"\xf4\x90\x80\x80", std::u16string{0xF4, 0x90, 0x80, 0x80}},  // above U+10FFFF
        {"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(String(c.in).Units(), c.units) << c.in;
    EXPECT_TRUE(String(static_cast<const char*>(nullptr)).IsEmpty());
}

TEST(String, CopyMoveAndAssign) {
    String a(L"one");
    String b(a);
    String c(std::move(a));
    // The moved-from string is not looked at again.
    EXPECT_EQ(b, c);
    String d;
    d = b;
    EXPECT_EQ(d, String(L"one"));
    d = L"two";
    EXPECT_EQ(d.ToUtf8(), "two");
    d = std::move(b);
    EXPECT_EQ(d.ToUtf8(), "one");
    d = d;  // self-assignment keeps the text
    EXPECT_EQ(d.ToUtf8(), "one");
}

TEST(String, AppendsBuildADurationText) {
    String hours;
    ASSERT_EQ(hours.Format(1024, L"%02d", 8), E_SUCCESS);
    hours.Append(L"hr");
    String minutes;
    minutes.Format(1024, L"%02d", 20);
    minutes.Append(L"min");
    String text(hours);
    // 32 is the space between the two parts; the cast picks the single-character overload.
    text.Append(static_cast<char>(32));
    text.Append(minutes);
    EXPECT_EQ(text.ToUtf8(), "08hr 20min");

    String s;
    EXPECT_EQ(s.Append(static_cast<const wchar_t*>(nullptr)), E_INVALID_ARG);
    s.Append('\xe9');  // one Latin-1 unit, not a UTF-8 lead byte
    EXPECT_EQ(s.Units(), std::u16string(1, 0x00E9));
}

TEST(String, FormatFollowsPrintf) {
    String s(L"old content");
    // "%02d" sets a minimum, so 450 keeps its three digits. 2.25 is exact in binary and the tie
    // goes to the even digit, giving 2.2, padded to five characters.
    ASSERT_EQ(s.Format(1024, L"%02d|%02d|%d|%ls|%s|%5.1f", 5, 450, -3, L"w\u00e9", "n\xc3\xa9", 2.25), E_SUCCESS);
    EXPECT_EQ(s.ToUtf8(), "05|450|-3|w\u00e9|n\u00e9|  2.2");

    ASSERT_EQ(s.Format(1024, L"%ls", L"\U0001F600"), E_SUCCESS);
    EXPECT_EQ(s.Units(), (std::u16string{0xD83D, 0xDE00}));
}

TEST(String, FormatCutsToMaxLength) {
    String s;
    // A cut text still counts as success.
    ASSERT_EQ(s.Format(3, L"%d", 123456), E_SUCCESS);
    EXPECT_EQ(s.ToUtf8(), "123");

    // Longer than the first buffer tried, shorter than the limit.
    const std::wstring long_text(5000, L'x');
    ASSERT_EQ(s.Format(4000, L"%ls", long_text.c_str()), E_SUCCESS);
    EXPECT_EQ(s.GetLength(), 4000);
    ASSERT_EQ(s.Format(INT_MAX, L"%ls", long_text.c_str()), E_SUCCESS);
    EXPECT_EQ(s.GetLength(), 5000);

    // A pair that would be split at the cut is dropped whole.
    ASSERT_EQ(s.Format(2, L"a\U0001F600"), E_SUCCESS);
    EXPECT_EQ(s.Units(), u"a");
    // Two lone halves from separate arguments pair up in the whole text; a
    // cut made by the character count (not the unit count) keeps neither.
    const wchar_t high[] = {L'a', wchar_t(0xD800), 0};
    const wchar_t low[] = {wchar_t(0xDC00), 0};
    ASSERT_EQ(s.Format(2, L"%ls%ls", high, low), E_SUCCESS);
    EXPECT_EQ(s.Units(), u"a");
}

TEST(String, FormatErrorsKeepTheContent) {
    String s(L"kept");
    EXPECT_EQ(s.Format(0, L"%d", 1), E_INVALID_ARG);
    EXPECT_EQ(s.Format(-5, L"%d", 1), E_INVALID_ARG);
    EXPECT_EQ(s.Format(10, nullptr), E_INVALID_ARG);
    // Format is stricter than the constructor: a byte that is not UTF-8 makes "%s" fail here,
    // where String(const char*) would take it as Latin-1.
    EXPECT_EQ(s.Format(10, L"%s", "bad\xff"), E_FAILURE);
    EXPECT_EQ(s.ToUtf8(), "kept");
}

TEST(String, CompareGivesSignOfFirstDifferenceShorterFirst) {
    struct Case {
        std::u16string a, b;
        int sign;
    };
    // The last row shows that units are compared, not characters: 0xD83D sorts below 0xE000
    // although the pairs it begins stand for higher code points.
    const Case cases[] = {
        {u"Green", u"Green", 0},
        {u"", u"", 0},
        {u"Blue", u"Green", -1},
        {u"Red", u"Re", 1},
        {u"", u"a", -1},
        {std::u16string(1, 0xFFFF), u"a", 1},  // units compare unsigned
        {std::u16string(1, 0xD83D), std::u16string(1, 0xE000), -1},
    };
    for (const Case& c : cases) {
        const String a = String::FromUnits(c.a), b = String::FromUnits(c.b);
        // The result is exactly -1, 0 or 1, and swapping the arguments must flip it.
        EXPECT_EQ(String::Compare(a, b), c.sign);
        EXPECT_EQ(String::Compare(b, a), -c.sign);
        EXPECT_EQ(a.Equals(b), c.sign == 0);
    }
}

TEST(String, ClearAndPointer) {
    String s(L"abc");
    EXPECT_EQ(s.GetPointer()[2], u'c');
    s.Clear();
    EXPECT_TRUE(s.IsEmpty());
    // An empty string still points at a readable terminator.
    EXPECT_EQ(s.GetPointer()[0], u'\0');
}

TEST(String, ToUtf8ReplacesUnpairedSurrogates) {
    // 0xD800 is followed by a letter, 0xDC00 has no high half before it and 0xDBFF ends the text,
    // so three units are replaced and the one true pair survives.
    const std::u16string units{u'a', 0xD800, u'b', 0xDC00, 0xD83D, 0xDE00, 0xDBFF};
    EXPECT_EQ(String::FromUnits(units).ToUtf8(), "a\uFFFDb\uFFFD\U0001F600\uFFFD");
}
