#include "Script.h"

#include <gtest/gtest.h>

using osp::launcher::parse_script;
using Kind = osp::launcher::ScriptCommand::Kind;

TEST(Script, ParsesEveryCommandWithCommentsBlanksAndLineNumbers) {
    auto p = parse_script(
        "# a scripted run\n"
        "\n"
        "wait 5000\n"
        "  battery -5   # levels are not clamped\n"
        "battery +120\n"
        "charger on\r\n"
        "charger\toff\n"
        "softkey 1\n"
        "tap 240 -3\n"
        "dump\n"
        "screenshot out/shot#1.png\n"
        "wait 31536000000");  // a year, the longest; no newline at the end
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.commands.size(), 10u);
    struct Want { Kind kind; int line; long long a, b; };
    const Want want[] = {
        {Kind::Wait, 3, 5000, 0},  {Kind::Battery, 4, -5, 0}, {Kind::Battery, 5, 120, 0},
        {Kind::Charger, 6, 1, 0},  {Kind::Charger, 7, 0, 0},  {Kind::Softkey, 8, 1, 0},
        {Kind::Tap, 9, 240, -3},   {Kind::Dump, 10, 0, 0},    {Kind::Screenshot, 11, 0, 0},
        {Kind::Wait, 12, 31536000000, 0},
    };
    for (std::size_t i = 0; i < p.commands.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.commands[i].kind, want[i].kind);
        EXPECT_EQ(p.commands[i].line, want[i].line);
        EXPECT_EQ(p.commands[i].a, want[i].a);
        EXPECT_EQ(p.commands[i].b, want[i].b);
    }
    EXPECT_EQ(p.commands[8].path, "out/shot#1.png");  // '#' inside a word is not a comment
}

TEST(Script, EmptyAndCommentOnlyScriptsHaveNoCommands) {
    for (const char* text : {"", "\n\n", "# nothing\n   # at all\n", "\r\n"}) {
        auto p = parse_script(text);
        EXPECT_TRUE(p.ok) << text;
        EXPECT_TRUE(p.commands.empty()) << text;
    }
}

TEST(Script, BadLinesNameTheLineAndTheFault) {
    struct Case { const char* text; int line; const char* fragment; };
    const Case cases[] = {
        {"jump 3\n", 1, "unknown command 'jump'"},
        {"dump\nWAIT 10\n", 2, "unknown command 'WAIT'"},
        {"wait\n", 1, "missing argument (usage: wait MS)"},
        {"wait 1s\n", 1, "bad duration '1s'"},
        {"wait -1\n", 1, "bad duration '-1'"},
        {"wait 1 2\n", 1, "too many arguments"},
        {"wait 31536000001\n", 1, "wait of 31536000001 ms is longer than a year (at most 31536000000)"},
        {"wait 4611686018427387903\n", 1, "longer than a year"},
        {"wait 9223372036854775808\n", 1, "bad duration"},
        {"battery abc\n", 1, "bad level 'abc'"},
        {"battery 99999999999\n", 1, "bad level"},
        {"battery\n", 1, "missing argument (usage: battery LEVEL)"},
        {"charger yes\n", 1, "bad charger state 'yes' (usage: charger on|off)"},
        {"charger\n", 1, "missing argument"},
        {"softkey 2\n", 1, "bad softkey '2'"},
        {"softkey -1\n", 1, "bad softkey"},
        {"tap 10\n", 1, "missing argument (usage: tap X Y)"},
        {"tap 10 y\n", 1, "bad y 'y'"},
        {"tap 1.5 2\n", 1, "bad x '1.5'"},
        {"dump now\n", 1, "too many arguments (usage: dump)"},
        {"screenshot\n", 1, "missing argument (usage: screenshot FILE)"},
        {"wait 10\n# fine\n\nwait +\n", 4, "bad duration '+'"},
        {"wait 10\r\ncharger maybe\r\n", 2, "bad charger state 'maybe'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto p = parse_script(c.text);
        ASSERT_FALSE(p.ok);
        EXPECT_EQ(p.errorLine, c.line);
        EXPECT_NE(p.error.find(c.fragment), std::string::npos) << p.error;
        EXPECT_TRUE(p.commands.empty());
    }
}

TEST(Script, SurvivesArbitraryBytes) {
    std::string text("wait 1\0\xff\n", 10);
    auto p = parse_script(text);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.errorLine, 1);
}
