#include "display/terminal/KeyDecoder.h"

#include <gtest/gtest.h>

#include <vector>

using osp::rt::term::Key;
using osp::rt::term::KeyDecoder;
using osp::rt::term::KeyPress;

namespace {

std::vector<KeyPress> decode(std::initializer_list<std::string_view> reads) {
    KeyDecoder d;
    std::vector<KeyPress> all;
    for (std::string_view r : reads)
        for (const KeyPress& k : d.feed(r)) all.push_back(k);
    return all;
}

KeyPress ch(char c) { return {Key::Char, c}; }

} // namespace

TEST(KeyDecoder, SequencesOfEachTerminalFamily) {
    struct Case {
        std::string_view bytes;
        std::vector<KeyPress> want;
    } cases[] = {
        {"\x1bOP", {{Key::F1}}},       {"\x1bOQ", {{Key::F2}}},        {"\x1b[11~", {{Key::F1}}},
        {"\x1b[12~", {{Key::F2}}},     {"\x1b[[A", {{Key::F1}}},       {"\x1b[[B", {{Key::F2}}},
        {"\x1b[1;2P", {{Key::F1}}},    {"\x1b[A", {{Key::Up}}},        {"\x1b[B", {{Key::Down}}},
        {"\x1bOA", {{Key::Up}}},       {"\x1b[1;5B", {{Key::Down}}},   {"\x1b[5~", {{Key::PageUp}}},
        {"\x1b[6~", {{Key::PageDown}}}, {"\x1b[Z", {{Key::BackTab}}},  {"\t", {{Key::Tab}}},
        {"\x1b[H", {{Key::Home}}},     {"\x1b[F", {{Key::End}}},      {"\x1bOH", {{Key::Home}}},
        {"\x1bOF", {{Key::End}}},      {"\x1b[1~", {{Key::Home}}},    {"\x1b[4~", {{Key::End}}},
        {"\x1b[7~", {{Key::Home}}},    {"\x1b[8~", {{Key::End}}},
        {"\r", {{Key::Enter}}},        {"\r\n", {{Key::Enter}}},       {"\x03", {{Key::CtrlC}}},
        {"q1+", {ch('q'), ch('1'), ch('+')}},
        {"\x1b[3~x", {ch('x')}},       // Delete: no use here, and swallowed whole
        {"\x1bq", {ch('q')}},          // Alt+q or Escape then q: the q counts
        {"\x1b[1\x03", {{Key::CtrlC}}},  // a broken sequence gives way to the next key
        {"\x1bOP\x1bOQ\x1b[B\r", {{Key::F1}, {Key::F2}, {Key::Down}, {Key::Enter}}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode({c.bytes}), c.want) << testing::PrintToString(std::string(c.bytes));
}

TEST(KeyDecoder, SequencesSplitAcrossReads) {
    EXPECT_EQ(decode({"\x1b", "OP"}), std::vector<KeyPress>{{Key::F1}});
    EXPECT_EQ(decode({"\x1bO", "Q"}), std::vector<KeyPress>{{Key::F2}});
    EXPECT_EQ(decode({"a\x1b[1", "1", "~b"}), (std::vector<KeyPress>{ch('a'), {Key::F1}, ch('b')}));
    EXPECT_EQ(decode({"\x1b[", "[", "A"}), std::vector<KeyPress>{{Key::F1}});

    KeyDecoder d;
    EXPECT_TRUE(d.feed("\x1b[6").empty());
    EXPECT_TRUE(d.pending());
    EXPECT_EQ(d.feed("~"), std::vector<KeyPress>{{Key::PageDown}});
    EXPECT_FALSE(d.pending());
}

TEST(KeyDecoder, EndlessSequenceIsDropped) {
    KeyDecoder d;
    d.feed("\x1b[" + std::string(100, '1'));
    EXPECT_FALSE(d.pending());
    EXPECT_EQ(d.feed("q"), std::vector<KeyPress>{ch('q')});
}

// Numbers past any key's: no key, no overflow (the sanitizer build stops on
// one), and the next key is read as usual. 2^32 + 5 and 2^32 + 11 are the
// numbers that a wrapping count would take for PageUp and F1.
TEST(KeyDecoder, NumbersTooLargeForAnyKeyAreNoKey) {
    struct Case {
        std::string_view bytes;
        std::vector<KeyPress> want;
    } cases[] = {
        {"\x1b[999999999999~q", {ch('q')}},
        {"\x1b[4294967301~q", {ch('q')}},
        {"\x1b[4294967307~q", {ch('q')}},
        {"\x1b[99999999999999999999999999;5~q", {ch('q')}},
        {"\x1b[99999~", {}},
        {"\x1b[0005~", {{Key::PageUp}}},                  // leading zeros still count as the number
        {"\x1b[<0;99999999999;99999999999Mq", {ch('q')}},  // an SGR mouse report: no use here
        {"\x1b[1;99999999999B", {{Key::Down}}},           // only the first number matters
    };
    for (const Case& c : cases) EXPECT_EQ(decode({c.bytes}), c.want) << testing::PrintToString(std::string(c.bytes));
}
