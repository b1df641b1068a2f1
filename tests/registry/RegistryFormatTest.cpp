// SPDX-License-Identifier: MIT
#include "registry/RegistryFormat.h"
#include "registry/RegistryStore.h"

#include <gtest/gtest.h>

#include <algorithm>

using osp::rt::RegistryFormat;
using osp::rt::RegistryStore;
using Values = RegistryFormat::Values;

namespace {

std::u16string units(std::initializer_list<char16_t> list) { return std::u16string(list); }

// Keys and values that each break a naive key=value file in its own way.
Values awkward() {
    // Keys must stay distinct, as the map would drop a repeat. Strings holding a NUL are given an
    // explicit length, since construction from a bare pointer would stop at the NUL. The last key
    // is six plain characters, backslash first, and must not come back as "A".
    return {
        {u"GetColour", u"Violet"},
        {u"", u""},
        {u"empty value", u""},
        {u"a=b", u"c=d==e"},
        {u"=", u"="},
        {u"#not a comment", u"#"},
        {u"multi\nline\r\n", u"one\ntwo\rthree\n"},
        {u"back\\slash\\", u"\\n is not a newline\\"},
        {u"tab\tand nul", std::u16string(u"a\0b\t", 4)},
        {std::u16string(u"\0", 1), u"nul key"},
        {u"   ", u"  spaces kept  "},
        {u"caf\u00e9 \u65e5\u672c", u"\u00fc\u00df\u20ac"},
        {u"\U0001F600 non-BMP", u"\U0001F50B\U00010000\U0010FFFF"},
        {units({0xD800}), units({0xDC00})},                      // lone high, lone low
        {units({u'x', 0xDBFF}), units({0xDE00, 0xD83D, u'y'})},  // reversed pair
        {units({0x0001, 0x001F, 0x007F, 0x0085, 0x009F}), units({0xFFFE, 0xFFFF, 0xFEFF})},
        {u"\\u0041", u"\\=\\"},
    };
}

}  // namespace

TEST(RegistryFormat, AwkwardStringsRoundTrip) {
    const Values values = awkward();
    const std::string text = RegistryFormat::serialise(values);
    Values back;
    std::string why;
    ASSERT_TRUE(RegistryFormat::parse(text, back, &why)) << why << "\n" << text;
    EXPECT_EQ(back, values);

    // One line per entry behind the header, whatever the strings hold.
    EXPECT_EQ(text.rfind("# osp registry 1\n", 0), 0u);
    // The 17 entries and the header make 18 newlines, so a line break inside a key or value has to
    // be written as an escape.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(values.size()) + 1);
    // A raw CR at the end of a value would be lost on reading, because the parser takes CRLF as a
    // line end.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\0'), std::string::npos);

    // The store's own entry points are the same format.
    EXPECT_EQ(RegistryStore::serialise(values), text);
    Values viaStore;
    ASSERT_TRUE(RegistryStore::parse(text, viaStore));
    EXPECT_EQ(viaStore, values);
}

TEST(RegistryFormat, EmptyMapIsJustTheHeader) {
    EXPECT_EQ(RegistryFormat::serialise({}), "# osp registry 1\n");
    // The stale entry shows that parse replaces what the map held instead of adding to it.
    Values back{{u"stale", u"x"}};
    // Text without the header is valid too, and gives an empty map.
    ASSERT_TRUE(RegistryFormat::parse("", back));
    EXPECT_TRUE(back.empty());
}

TEST(RegistryFormat, ReadsHandWrittenFiles) {
    struct Case {
        const char* text;
        Values expected;
    };
    // Each text is a C string, so a row cannot hold a NUL: the text would end there.
    const Case cases[] = {
        {"\n# comment\n  \t\nk=v\n\n", {{u"k", u"v"}}},
        {"k=v\r\nx=y\r\n", {{u"k", u"v"}, {u"x", u"y"}}},             // CRLF
        {"k=v", {{u"k", u"v"}}},                                      // no final newline
        {"k=a=b", {{u"k", u"a=b"}}},                                  // first '=' ends the key
        {"k=\\u00e9\\u00C9", {{u"k", u"\u00e9\u00c9"}}},              // either case of hex
        {" # k = v ", {{u" # k ", u" v "}}},                          // nothing trimmed
        {"k=\t\x01", {{u"k", u"\t\x01"}}},                            // raw controls are taken as they are
        {"\xEF\xBB\xBFGetColour=Blue\n", {{u"GetColour", u"Blue"}}},  // an editor's byte-order mark
        {"\xEF\xBB\xBF# osp registry 1\nk=v\n", {{u"k", u"v"}}},
        {"k=v\n\xEF\xBB\xBFx=y\n", {{u"k", u"v"}, {u"\uFEFFx", u"y"}}},  // only at the very start
    };
    for (const Case& c : cases) {
        Values out;
        std::string why;
        ASSERT_TRUE(RegistryFormat::parse(c.text, out, &why)) << c.text << ": " << why;
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

TEST(RegistryFormat, RejectsMalformedFiles) {
    struct Case {
        const char* text;
        const char* why;
    };
    const Case cases[] = {
        {"k=v\nno separator\n", "line 2: no '='"},
        {"k\\=v\n", "line 1: no '='"},
        {"k=caf\xe9\n", "line 1: invalid UTF-8"},
        {"k\xc0\xaf=v\n", "line 1: invalid UTF-8"},
        {"k=\xed\xa0\x80\n", "line 1: invalid UTF-8"},  // a surrogate spelled in UTF-8
        {"k=\\q\n", "line 1: an unknown escape \\q"},
        {"k=\\u12G4\n", "line 1: a \\u escape without four hex digits"},
        {"k=\\u12\n", "line 1: a \\u escape without four hex digits"},
        {"k=v\\\n", "line 1: a backslash at the end of the line"},
        {"k=1\n# between\nk=2\n", "line 3: a key seen before"},
        {"\\u0041=1\nA=2\n", "line 2: a key seen before"},
    };
    for (const Case& c : cases) {
        Values out;
        std::string why;
        // Unlike the accepting test, a failure here does not stop the loop, so the remaining rows
        // still run.
        EXPECT_FALSE(RegistryFormat::parse(c.text, out, &why)) << c.text;
        // The whole message is compared, so rewording one in the parser means changing its row
        // here. What a failed parse leaves in out is not checked.
        EXPECT_EQ(why, c.why) << c.text;
    }
}
