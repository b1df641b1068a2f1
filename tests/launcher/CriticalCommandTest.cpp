// SPDX-License-Identifier: MIT
// --critical-command: split into words as a shell would, and checked at
// start for a program that can be run.
#include "Process.h"

#include "services/Services.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

namespace {

using Words = std::vector<std::string>;

// Tests the two checks a critical command passes before use: split_command cuts the text into
// words, and command_not_runnable gives an empty string or the reason the program cannot be run.
// The last test starts the real executable with bad commands and looks at its exit code and its
// single line on stderr. Both PATH and XDG_CONFIG_HOME are process-wide, so the tests that change
// them put them back or unset them at the end.
TEST(SplitCommand, QuotesAndBackslashesAsAShellExpandsNothing) {
    struct Case {
        const char* text;
        Words words;
    };
    // Quotes join with the text they touch, so a"b c"d is one word, ab cd, and an empty pair still
    // makes a word. In 'it'\''s' the quote closes, an escaped quote follows, and a new quote
    // opens, which gives it's. $HOME, * and > stay plain characters.
    const Case cases[] = {
        {"systemctl suspend", {"systemctl", "suspend"}},
        {"  a\t b \n c ", {"a", "b", "c"}},
        {"sh -c 'echo hi; exit 3'", {"sh", "-c", "echo hi; exit 3"}},
        {"echo '$HOME *' >x", {"echo", "$HOME *", ">x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\\$x \\\" \\\\ \\n\"", {"$x \" \\ \\n"}},  // in "...", \ escapes only $ ` " \ newline
        {"'it'\\''s'", {"it's"}},
        {"a\\ b \\'c", {"a b", "'c"}},
        {"'' \"\" x", {"", "", "x"}},
        {"one\\\ntwo", {"onetwo"}},
        {" \t ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Filled beforehand to prove that a successful split clears the error and does not merely
        // leave it alone.
        std::string error = "stale";
        EXPECT_EQ(osp::rt::split_command(c.text, &error), c.words);
        EXPECT_EQ(error, "");
    }
    // The last one ends in an escaped quote, which does not close the string, so it counts as
    // unclosed just like the second.
    for (const char* bad : {"sh -c 'echo", "say \"hi", "end\\", "\"a\\\""}) {
        SCOPED_TRACE(bad);
        std::string error;
        EXPECT_EQ(osp::rt::split_command(bad, &error), Words{});
        EXPECT_NE(error, "");
    }
}

TEST(CommandNotRunnable, APathOrANameInPath) {
    osp::test::TempDir dir("critical-command");
    dir.write("tool", "#!/bin/sh\n");
    dir.write("plain", "not a program\n");
    ::chmod(dir.file("tool").c_str(), 0755);
    ::chmod(dir.file("plain").c_str(), 0644);
    const char* oldPath = std::getenv("PATH");
    const std::string saved = oldPath ? oldPath : "";
    // The first entry does not exist, so the search has to go on past it. The real PATH is left
    // out so that the result depends only on the files written above.
    setenv("PATH", ("/nonexistent:" + dir.path()).c_str(), 1);
    EXPECT_EQ(osp::rt::command_not_runnable("tool"), "");
    EXPECT_EQ(osp::rt::command_not_runnable(dir.file("tool")), "");
    EXPECT_EQ(osp::rt::command_not_runnable("missing"), "missing: not found in PATH");
    EXPECT_EQ(osp::rt::command_not_runnable(dir.file("missing")), dir.file("missing") + ": No such file or directory");
    // Not executable, even for root (no x bit at all).
    EXPECT_EQ(osp::rt::command_not_runnable(dir.file("plain")), dir.file("plain") + ": Permission denied");
    // A file found by name but lacking the x bit is reported as such, not as missing from PATH.
    EXPECT_EQ(osp::rt::command_not_runnable("plain"), "plain: Permission denied");
    EXPECT_EQ(osp::rt::command_not_runnable(dir.path()), dir.path() + ": Is a directory");
    setenv("PATH", saved.c_str(), 1);
}

TEST(CriticalCommandAtStart, ZelvoraSaysInOneLineThatTheProgramCannotRun) {
    osp::test::TempDir dir("critical-start");
    setenv("XDG_CONFIG_HOME", dir.file("xdg").c_str(), 1);
    struct Case {
        std::string command, fragment;
    };
    // The first two split well and fail on the program itself; the third fails in the split, so
    // its message quotes the whole value. The directory is put in single quotes to stay one word
    // whatever its path contains.
    const Case cases[] = {
        {"no-such-program-here --now",
         "zelvora: --critical-command cannot be run: no-such-program-here: not found in PATH"},
        {"'" + dir.path() + "' x", "zelvora: --critical-command cannot be run: " + dir.path() + ": Is a directory"},
        {"sh -c 'echo", "zelvora: bad value 'sh -c 'echo' for --critical-command: a single quote is not closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ProcessResult r = run_process({ZELVORA_EXE, "--display=headless", "--battery=sim", "--data=" + dir.file("data"),
                                       "--critical-command=" + c.command});
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.errLines(), 1) << r.err;
        EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
    }
    // A script runs no services: the command is not its business.
    dir.write("one.script", "dump\n");
    ProcessResult r = run_process({ZELVORA_EXE, "--data=" + dir.file("data"), "--script=" + dir.file("one.script"),
                                   "--critical-command=no-such-program-here"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
