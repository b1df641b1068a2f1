// SPDX-License-Identifier: MIT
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

}  // namespace

TEST(KeyDecoder, SequencesOfEachTerminalFamily) {
    struct Case {
        std::string_view bytes;
        std::vector<KeyPress> want;
    } cases[] = {
        {"\x1bOP", {{Key::F1}}},
        {"\x1bOQ", {{Key::F2}}},
        {"\x1b[11~", {{Key::F1}}},
        {"\x1b[12~", {{Key::F2}}},
        {"\x1b[[A", {{Key::F1}}},
        {"\x1b[[B", {{Key::F2}}},
        {"\x1b[1;2P", {{Key::F1}}},
        {"\x1b[A", {{Key::Up}}},
        {"\x1b[B", {{Key::Down}}},
        {"\x1bOA", {{Key::Up}}},
        {"\x1b[1;5B", {{Key::Down}}},
        {"\x1b[5~", {{Key::PageUp}}},
        {"\x1b[6~", {{Key::PageDown}}},
        {"\x1b[Z", {{Key::BackTab}}},
        {"\t", {{Key::Tab}}},
        {"\x1b[H", {{Key::Home}}},
        {"\x1b[F", {{Key::End}}},
        {"\x1bOH", {{Key::Home}}},
        {"\x1bOF", {{Key::End}}},
        {"\x1b[1~", {{Key::Home}}},
        {"\x1b[4~", {{Key::End}}},
        {"\x1b[7~", {{Key::Home}}},
        {"\x1b[8~", {{Key::End}}},
        {"\r", {{Key::Enter}}},
        {"\r\n", {{Key::Enter}}},
        {"\x03", {{Key::CtrlC}}},
        {"q1+", {ch('q'), ch('1'), ch('+')}},
        {"\x1b[3~x", {ch('x')}},         // Delete: no use here, and swallowed whole
        {"\x1bq", {ch('q')}},            // Alt+q or Escape then q: the q counts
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

// When the terminal sends nothing more (the display waits kEscapeWaitMs),
// what is held is flushed: a lone ESC is Escape; a sequence cut short is
// Escape and its bytes as keys. Whole sequences never wait to be flushed.
TEST(KeyDecoder, AWaitThatEndsMakesALoneEscTheEscapeKey) {
    struct Case {
        std::string_view bytes;
        std::vector<KeyPress> fed, flushed;
    } cases[] = {
        {"\x1b", {}, {{Key::Escape}}},
        {"a\x1b", {ch('a')}, {{Key::Escape}}},
        {"\x1b\x1b", {}, {{Key::Escape}}},  // the first gave way to the second
        {"\x1b[", {}, {{Key::Escape}, ch('[')}},
        {"\x1bO", {}, {{Key::Escape}, ch('O')}},
        {"\x1b[A", {{Key::Up}}, {}},
        {"\x1bq", {ch('q')}, {}},  // Alt+q as before
        {"\x1bOP", {{Key::F1}}, {}},
    };
    for (const Case& c : cases) {
        KeyDecoder d;
        const std::string what = testing::PrintToString(std::string(c.bytes));
        EXPECT_EQ(d.feed(c.bytes), c.fed) << what;
        EXPECT_EQ(d.pending(), !c.flushed.empty()) << what;
        EXPECT_EQ(d.flush(), c.flushed) << what;
        EXPECT_FALSE(d.pending()) << what;
        EXPECT_EQ(d.feed("\x1b[B"), std::vector<KeyPress>{{Key::Down}}) << what << ": and after it, as before";
    }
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
        {"\x1b[0005~", {{Key::PageUp}}},                   // leading zeros still count as the number
        {"\x1b[<0;99999999999;99999999999Mq", {ch('q')}},  // an SGR mouse report: no use here
        {"\x1b[1;99999999999B", {{Key::Down}}},            // only the first number matters
    };
    for (const Case& c : cases) EXPECT_EQ(decode({c.bytes}), c.want) << testing::PrintToString(std::string(c.bytes));
}

namespace {

using osp::rt::term::Button;
using osp::rt::term::MouseReport;

KeyPress mouse(Button b, bool release, int col, int row) { return {Key::Mouse, 0, {b, release, col, row}}; }

}  // namespace

// Mouse reports as xterm sends them with modes 1000 and 1006 (SGR), and the
// older X10 form of a terminal without 1006, whose bytes must never be taken
// for keys ('q' would end the program).
TEST(KeyDecoder, MouseReportsAndCtrlZ) {
    struct Case {
        std::vector<std::string_view> reads;
        std::vector<KeyPress> want;
    } cases[] = {
        {{"\x1b[<0;12;20M"}, {mouse(Button::Left, false, 11, 19)}},
        {{"\x1b[<0;12;20m"}, {mouse(Button::Left, true, 11, 19)}},
        {{"\x1b[<2;1;1M"}, {mouse(Button::Right, false, 0, 0)}},
        {{"\x1b[<64;40;10M"}, {mouse(Button::WheelUp, false, 39, 9)}},
        {{"\x1b[<65;40;10M"}, {mouse(Button::WheelDown, false, 39, 9)}},
        {{"\x1b[<16;5;5M"}, {mouse(Button::Left, false, 4, 4)}},                   // with Ctrl: still a click
        {{"\x1b[<32;5;5M"}, {}},                                                   // motion: not a click
        {{"\x1b[<0;300;90M"}, {mouse(Button::Left, false, 299, 89)}},              // past column 223
        {{"\x1b[<0;12", ";20M+"}, {mouse(Button::Left, false, 11, 19), ch('+')}},  // split across reads
        {{"\x1b[<0;12M"}, {}},                                                     // a number short
        {{"\x1b[<0;1;2;3M"}, {}},                                                  // one too many
        {{"\x1b[<0;0;0M"}, {}},                                                    // no cell 0
        {{"\x1b[M qq"}, {mouse(Button::Left, false, 80, 80)}},                     // X10: ' '+0, 'q'-33 = 80
        {{"\x1b[M#!!c"}, {mouse(Button::Left, true, 0, 0), ch('c')}},              // X10 release
        {{"\x1b[M`+", "+"}, {mouse(Button::WheelUp, false, 10, 10)}},              // X10 wheel, split
        {{"\x1a"}, {{Key::CtrlZ}}},
    };
    for (const Case& c : cases) {
        std::vector<KeyPress> got;
        KeyDecoder d;
        for (std::string_view r : c.reads)
            for (const KeyPress& k : d.feed(r)) got.push_back(k);
        EXPECT_EQ(got, c.want) << testing::PrintToString(std::string(c.reads[0]));
    }
}
