// SPDX-License-Identifier: MIT
#include "Script.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

using osp::launcher::parse_script;
using Kind = osp::launcher::ScriptCommand::Kind;

// Checks the launcher's script parser and the reader that loads a script from disk. The parsing
// tests hand text straight to parse_script and look at the resulting commands, or at the error
// line and message when a line is refused. The reading test goes through read_script_file with
// real files, devices and a FIFO, checking both the byte limit and the wait limit. The two halves
// share no state: what the reader returns is compared as text and is not parsed here.
TEST(Script, ParsesEveryCommandWithCommentsBlanksAndLineNumbers) {
    auto p = parse_script("# a scripted run\n"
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
    // Has to stop the test on a mismatch, since the loop below indexes want by the parser's count.
    ASSERT_EQ(p.commands.size(), 10u);
    struct Want {
        Kind kind;
        int line;
        // Operands a command lacks are expected as 0; charger uses a for on (1) or off (0), and
        // tap puts X in a and Y in b. The type is long long because the longest wait, 31536000000,
        // does not fit in 32 bits.
        long long a, b;
    };
    const Want want[] = {
        {Kind::Wait, 3, 5000, 0},         {Kind::Battery, 4, -5, 0}, {Kind::Battery, 5, 120, 0},
        {Kind::Charger, 6, 1, 0},         {Kind::Charger, 7, 0, 0},  {Kind::Softkey, 8, 1, 0},
        {Kind::Tap, 9, 240, -3},          {Kind::Dump, 10, 0, 0},    {Kind::Screenshot, 11, 0, 0},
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
    // A carriage return alone on a line counts as blank, so CRLF scripts may hold empty lines.
    for (const char* text : {"", "\n\n", "# nothing\n   # at all\n", "\r\n"}) {
        auto p = parse_script(text);
        EXPECT_TRUE(p.ok) << text;
        EXPECT_TRUE(p.commands.empty()) << text;
    }
}

TEST(Script, BadLinesNameTheLineAndTheFault) {
    struct Case {
        const char* text;
        int line;
        const char* fragment;
    };
    // The large waits fail at different steps: 4611686018427387903 still fits a signed 64-bit
    // number and is refused as longer than a year, while 9223372036854775808 is one past that
    // type's maximum and is a bad duration.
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
    // The explicit length keeps the embedded NUL; without it the string would end at "wait 1", a
    // valid command. Ten bytes also take in the literal's own terminating NUL, after the newline.
    std::string text("wait 1\0\xff\n", 10);
    auto p = parse_script(text);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.errorLine, 1);
}

TEST(Script, ReadingAFileIsBoundedInSizeAndInWaiting) {
    // A writable array, as mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/osp-script-read-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    auto put = [&](const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
        return dir + "/" + name;
    };
    struct Case {
        std::string path;
        std::size_t max;
        bool ok;
        // The file's contents when ok is true, otherwise the exact reason for the refusal.
        std::string textOrWhy;
    };
    // The limit is inclusive: with max 16, a file of 16 bytes is read and one of 17 is refused.
    // /dev/zero has no end, so only the limit can stop that read.
    const Case cases[] = {
        {put("ok.script", "wait 1\ndump\n"), 64, true, "wait 1\ndump\n"},
        {put("full.script", std::string(16, '#')), 16, true, std::string(16, '#')},
        {put("big.script", std::string(17, '#')), 16, false, "larger than 16 bytes"},
        {put("empty.script", ""), 16, true, ""},
        {dir, 64, false, "it is a folder"},
        {dir + "/absent.script", 64, false, "No such file or directory"},
        {"/dev/zero", osp::launcher::kMaxScriptBytes, false, "larger than 1 MiB"},
        {"/dev/null", 64, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string text, why;
        ASSERT_EQ(osp::launcher::read_script_file(c.path, text, why, c.max, 5000), c.ok) << why;
        EXPECT_EQ(c.ok ? text : why, c.textOrWhy);
    }

    // A FIFO (as --script=<(...) gives) is read to its writer's end, within the bound.
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (std::size_t written : {std::size_t(40), std::size_t(200)}) {
        SCOPED_TRACE(written);
        // Needs its own thread, because opening a FIFO for writing blocks until something opens it
        // for reading.
        std::thread writer([&] {
            int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the reader
            std::string chunk(written, '#');
            ASSERT_EQ(write(fd, chunk.data(), chunk.size()), ssize_t(chunk.size()));
            // Closing the only write end is what gives the reader its end of file.
            close(fd);
        });
        std::string text, why;
        bool ok = osp::launcher::read_script_file(fifo, text, why, 100, 20000);
        // Joined before the next round, as the thread uses this round's written by reference.
        writer.join();
        EXPECT_EQ(ok, written <= 100) << why;
        // Sizes are compared only after a successful read; after a refusal both sides are 0.
        EXPECT_EQ(ok ? text.size() : 0, ok ? written : 0);
    }
    // No writer at all: gives up after the wait instead of blocking forever.
    std::string text, why;
    EXPECT_FALSE(osp::launcher::read_script_file(fifo, text, why, 100, 200));
    EXPECT_EQ(why, "nothing came to read for 200 ms");
    std::filesystem::remove_all(dir);
}
