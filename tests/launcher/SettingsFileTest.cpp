// SPDX-License-Identifier: MIT
// zelvora.conf: read under the command line, kept aside when unreadable,
// and written (atomically, keeping the rest) by --autostart=on.
#include "Process.h"
#include "Settings.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace osp::launcher;

namespace {

Options command_line(const std::vector<std::string>& args) {
    Options o;
    std::string error;
    EXPECT_TRUE(parse_command_line(args, false, o, error)) << error;
    return o;
}

TEST(SettingsFile, TheCommandLineOverridesTheFile) {
    osp::test::TempDir dir("settings");
    dir.write("zelvora.conf",
              "# mine\n\nlow = 30\ncritical=10\ncritical-command=sh -c 'echo low; exit 3'\nscale=1.5\nfull-at=80\n");
    std::string note;
    const Settings s = load_settings(dir.file("zelvora.conf"), note);
    EXPECT_EQ(note, "");
    ASSERT_EQ(s.values.size(), 5u);

    Options o = command_line({"--low=25"});
    EXPECT_EQ(apply_settings(s, o), 4);
    EXPECT_EQ(o.low, 25);
    EXPECT_EQ(o.critical, 10);
    EXPECT_EQ(o.criticalCommand, "sh -c 'echo low; exit 3'");
    EXPECT_EQ(o.scale, 1.5);
    EXPECT_EQ(o.fullAt.value_or(-1), 80);
    // --critical=0 turns the critical warning off, and the file's command with it.
    o = command_line({"--critical=0"});
    apply_settings(s, o);
    EXPECT_EQ(o.critical, 0);
    EXPECT_EQ(o.criticalCommand, "");
    std::string error;
    EXPECT_TRUE(check_options(o, error)) << error;
}

TEST(SettingsFile, AnUnreadableFileIsKeptAsideAndReadAsNone) {
    osp::test::TempDir dir("settings");
    const std::string path = dir.file("zelvora.conf");
    struct Case {
        std::string text, why;
    };
    const Case cases[] = {
        {"low=30\njust words\n", "line 2: not key=value"},
        {"level=40\n", "line 1: 'level' is not a setting"},
        {"low=300\n", "line 1: bad value '300' for --low"},
        {"critical-command=sh -c 'x\n", "line 1: bad value 'sh -c 'x' for --critical-command: a single quote"},
        {std::string(70000, '#'), "larger"},
    };
    const char* aside[] = {"zelvora.conf.broken", "zelvora.conf.broken.1", "zelvora.conf.broken.2",
                           "zelvora.conf.broken.3", "zelvora.conf.broken.4"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].why);
        dir.write("zelvora.conf", cases[i].text);
        std::string note;
        EXPECT_TRUE(load_settings(path, note).values.empty());
        EXPECT_NE(note.find(cases[i].why), std::string::npos) << note;
        EXPECT_NE(note.find(std::string("kept them as ") + dir.file(aside[i])), std::string::npos) << note;
        EXPECT_EQ(dir.read(aside[i]), cases[i].text);
        EXPECT_FALSE(dir.exists("zelvora.conf"));
    }
    // A folder in its place is not a file to read either.
    ::mkdir(path.c_str(), 0700);
    std::string note;
    load_settings(path, note);
    EXPECT_NE(note.find("unreadable"), std::string::npos) << note;
    // Nothing there: no settings, nothing said.
    ::rename(path.c_str(), dir.file("moved").c_str());
    EXPECT_TRUE(load_settings(path, note).values.empty());
    EXPECT_EQ(note, "");
}

TEST(SettingsFile, SavingReplacesTheGivenKeysAndKeepsTheRest) {
    osp::test::TempDir dir("settings");
    dir.write("zelvora.conf", "# my levels\nlow=30\nscale=2\n");
    dir.write("zelvora.conf.tmp.99.0000000000000000", "half writ");  // an interrupted save
    std::string message;
    ASSERT_TRUE(save_settings(dir.file("zelvora.conf"), {{"low", "35"}, {"critical", "8"}}, message)) << message;
    EXPECT_EQ(dir.read("zelvora.conf"), "# my levels\nlow=35\nscale=2\ncritical=8\n");
    EXPECT_EQ(message, "saved low=35 critical=8 in " + dir.file("zelvora.conf"));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"registry.lock", "zelvora.conf"}));
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("zelvora.conf").c_str(), &st), 0);
    // A link made on purpose stays one: the file it names is replaced.
    dir.write("elsewhere.conf", "low=40\n");
    ::unlink(dir.file("zelvora.conf").c_str());
    ASSERT_EQ(::symlink("elsewhere.conf", dir.file("zelvora.conf").c_str()), 0);
    ASSERT_TRUE(save_settings(dir.file("zelvora.conf"), {{"low", "45"}}, message)) << message;
    EXPECT_EQ(dir.read("elsewhere.conf"), "low=45\n");
}

// Whole runs: --autostart=on saves, a start reads, the command line wins.
TEST(SettingsFile, AutostartSavesTheOptionsAndAStartReadsThem) {
    osp::test::TempDir dir("settings-run");
    setenv("XDG_CONFIG_HOME", dir.file("xdg").c_str(), 1);
    const std::string conf = dir.file("xdg/zelvora/zelvora.conf");
    ProcessResult r = run_process(
        {ZELVORA_EXE, "--autostart=on", "--low=30", "--critical", "10", "--critical-command=sh -c 'echo hi; exit 3'"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(dir.read("xdg/zelvora/zelvora.conf"), "low=30\ncritical=10\ncritical-command=sh -c 'echo hi; exit 3'\n");
    EXPECT_NE(dir.read("xdg/autostart/zelvora.desktop").find(" --tray\n"), std::string::npos);
    EXPECT_NE(r.out.find("zelvora: saved low=30 critical=10 critical-command=sh -c 'echo hi; exit 3' in " + conf),
              std::string::npos)
        << r.out;

    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        // Checked against the file's low level (30), this one passes; the
        // missing program then is the first thing found.
        {{"--critical=25", "--critical-command=/nonexistent/x"}, "--critical-command cannot be run: /nonexistent/x"},
        {{"--critical=35"}, "--critical=35 must be below --low=30 (with the settings in " + conf + ")"},
        {{"--low=10"}, "--critical=10 must be below --low=10"},
        // A screenshot runs as its options say, whatever the file holds.
        {{"--screenshot=" + dir.file("shot.png"), "--critical=25"}, "--critical=25 must be below --low=20\n"},
        // What --autostart=on saves is checked with what the file holds.
        {{"--autostart=on", "--low=9"}, "--critical=10 must be below --low=9 (with the settings in " + conf + ")"},
        {{"--autostart=on", "--level=5"}, "--autostart starts no application"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> argv{ZELVORA_EXE};
        if (c.args[0] != "--autostart=on") argv.insert(argv.end(), {"--display=headless", "--battery=sim"});
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        r = run_process(argv);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.errLines(), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_EQ(dir.read("xdg/zelvora/zelvora.conf"), "low=30\ncritical=10\ncritical-command=sh -c 'echo hi; exit 3'\n")
        << "a refused save changes nothing";
    // A start finds the file's command missing, before the battery is low.
    dir.write("xdg/zelvora/zelvora.conf", "critical-command=/nonexistent/suspend\n");
    r = run_process({ZELVORA_EXE, "--display=headless", "--battery=sim"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--critical-command cannot be run: /nonexistent/suspend"), std::string::npos) << r.err;
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
