// SPDX-License-Identifier: MIT
#include "Options.h"

#include <gtest/gtest.h>

using namespace osp::launcher;

namespace {
// Checks parse_options directly, without starting a process. parse_ok() expects the arguments to
// be accepted, shows the parser's message if they are not, and returns the filled Options for the
// test to examine; error cases call parse_options themselves and look at the message. takesLibrary
// tells the parser whether the program accepts an application library, and it also decides which
// options are known.
Options parse_ok(std::vector<std::string> args, bool takesLibrary = true) {
    Options o;
    std::string error;
    EXPECT_TRUE(parse_options(args, takesLibrary, o, error)) << error;
    return o;
}
}  // namespace

TEST(Options, DefaultsWhenOnlyTheLibraryIsGiven) {
    Options o = parse_ok({"app.so"});
    EXPECT_EQ(o.library, "app.so");
    EXPECT_EQ(o.display, DisplayMode::Auto);
    EXPECT_EQ(o.battery, BatteryMode::Auto);
    EXPECT_FALSE(o.level);
    EXPECT_FALSE(o.charging);
    EXPECT_TRUE(o.resDir.empty() && o.dataDir.empty() && o.scriptFile.empty() && o.screenshotFile.empty());
    EXPECT_TRUE(o.appArgs.empty());
}

TEST(Options, EqualsAndSeparateValueFormsAgree) {
    // The library stands last in one list and first in the other, so its position must not matter.
    // --charging looks the same in both because it takes no value.
    Options a = parse_ok({"--display=headless", "--battery=sim", "--level=7", "--charging", "--res=R", "--data=D",
                          "--script=S", "--screenshot=P", "app.so"});
    Options b = parse_ok({"app.so", "--display", "headless", "--battery", "sim", "--level", "7", "--charging", "--res",
                          "R", "--data", "D", "--script", "S", "--screenshot", "P"});
    for (const Options* o : {&a, &b}) {
        EXPECT_EQ(o->display, DisplayMode::Headless);
        EXPECT_EQ(o->battery, BatteryMode::Sim);
        EXPECT_EQ(o->level, 7);
        EXPECT_TRUE(o->charging);
        EXPECT_EQ(o->resDir, "R");
        EXPECT_EQ(o->dataDir, "D");
        EXPECT_EQ(o->scriptFile, "S");
        EXPECT_EQ(o->screenshotFile, "P");
        EXPECT_EQ(o->library, "app.so");
    }
}

TEST(Options, EverythingAfterDoubleDashGoesToTheApplication) {
    // The "--level=9" after the first "--" must not override 3. The second "--" and the empty
    // string are passed on unchanged.
    Options o = parse_ok({"--level=3", "app.so", "--", "--level=9", "x", "--", ""});
    EXPECT_EQ(o.level, 3);
    EXPECT_EQ(o.appArgs, (std::vector<std::string>{"--level=9", "x", "--", ""}));
}

TEST(Options, ModeValues) {
    // takesLibrary is true here but no library is given: the parser accepts that, so a missing
    // library has to be reported by its caller.
    EXPECT_EQ(parse_ok({"--display=window"}).display, DisplayMode::Window);
    EXPECT_EQ(parse_ok({"--display=terminal"}).display, DisplayMode::Terminal);
    EXPECT_EQ(parse_ok({"--display=auto"}).display, DisplayMode::Auto);
    EXPECT_EQ(parse_ok({"--battery=system"}).battery, BatteryMode::System);
    // A leading plus is accepted, and 100 and 0 are both inside the range.
    EXPECT_EQ(parse_ok({"--level=+100"}).level, 100);
    EXPECT_EQ(parse_ok({"--level=0"}).level, 0);
    EXPECT_TRUE(parse_ok({"--help"}, false).help);
    EXPECT_TRUE(parse_ok({"--version"}, false).version);
}

TEST(Options, ErrorsAreOneLineNamingTheOption) {
    struct Case {
        std::vector<std::string> args;
        bool takesLibrary;
        const char* fragment;
    };
    // Mode names are case-sensitive, so "Headless" fails. "5x" begins with a number but has text
    // left over, and 99999999999 is too large for a 32-bit int. "--critical=30" fails without any
    // --low because it is compared with the default of 20, and "--low=10" with "--critical=10"
    // shows that equal levels are refused too.
    const Case cases[] = {
        {{"--frobnicate"}, true, "unknown option --frobnicate"},
        {{"-x"}, true, "unknown option -x"},
        {{"--display=foo"}, true, "bad value 'foo' for --display"},
        {{"--display=Headless"}, true, "bad value 'Headless' for --display"},
        {{"--battery=mains"}, true, "bad value 'mains' for --battery"},
        {{"--level=abc"}, true, "bad value 'abc' for --level"},
        {{"--level="}, true, "bad value '' for --level"},
        {{"--level=5x"}, true, "bad value '5x' for --level"},
        {{"--level=99999999999"}, true, "bad value '99999999999' for --level"},
        {{"--level=101"}, true, "bad value '101' for --level (expected a level from 0 to 100)"},
        {{"--level=-1"}, true, "bad value '-1' for --level"},
        {{"--level"}, true, "--level needs a value"},
        {{"--res="}, true, "bad value '' for --res"},
        {{"--charging=yes"}, true, "--charging takes no value"},
        {{"--low=101"}, true, "bad value '101' for --low (expected a level from 0 to 100, 0 for none)"},
        {{"--critical=-1"}, true, "bad value '-1' for --critical"},
        {{"--low=10", "--critical=10"}, true, "--critical=10 must be below --low=10"},
        {{"--critical=30"}, true, "--critical=30 must be below --low=20"},
        {{"--critical-command= \t"}, true, "bad value ' \t' for --critical-command"},
        {{"--critical=0", "--critical-command=poweroff"}, true, "--critical=0 turns it off"},
        {{"a.so", "b.so"}, true, "unexpected argument 'b.so'"},
        {{"a.so"}, false, "unexpected argument 'a.so'"},
    };
    for (const Case& c : cases) {
        // Needs at least one argument in every case, which the table above keeps to.
        SCOPED_TRACE(c.args[0]);
        Options o;
        std::string error;
        EXPECT_FALSE(parse_options(c.args, c.takesLibrary, o, error));
        EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
        // A line break inside the message would break the one-line errors that the whole-run tests
        // count.
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(Options, WarningLevelsAndTheCriticalCommand) {
    // The defaults, 20 and 5, satisfy the rule that the critical level lies below the low one.
    Options o = parse_ok({});
    EXPECT_EQ(o.low, 20);
    EXPECT_EQ(o.critical, 5);
    EXPECT_EQ(o.criticalCommand, "");
    o = parse_ok({"--low", "30", "--critical=10", "--critical-command", "systemctl suspend"});
    EXPECT_EQ(o.low, 30);
    EXPECT_EQ(o.critical, 10);
    EXPECT_EQ(o.criticalCommand, "systemctl suspend");
    // 0 turns a level off; with the low one off any critical level goes.
    o = parse_ok({"--low=0", "--critical=50"});
    // Compared as plain numbers, 50 is not below 0, so the order check has to be left out when low
    // is 0.
    EXPECT_EQ(o.low, 0);
    EXPECT_EQ(o.critical, 50);
    EXPECT_EQ(parse_ok({"--critical=0"}).critical, 0);
}

TEST(Options, StatusWatchTrayAndAutostart) {
    // --status and --watch take a value only after "=": the next word is not theirs.
    Options o = parse_ok({"--status"}, false);
    EXPECT_EQ(o.status, StatusFormat::Text);
    EXPECT_EQ(parse_ok({"--status=json"}, false).status, StatusFormat::Json);
    std::string error;
    // "json" is read as a separate argument, and with takesLibrary false there is no place for it,
    // so parsing fails.
    EXPECT_FALSE(parse_options({"--status", "json"}, false, o, error));
    o = parse_ok({"--watch=json", "--poll", "250"}, false);
    EXPECT_EQ(o.watch, StatusFormat::Json);
    EXPECT_EQ(o.pollMs, 250);
    EXPECT_TRUE(parse_ok({"--tray"}, false).tray);
    // Unlike --status, --autostart accepts its value as the next word.
    EXPECT_EQ(parse_ok({"--autostart", "on"}, false).autostart, true);
    EXPECT_EQ(parse_ok({"--autostart=off"}, false).autostart, false);
    EXPECT_FALSE(parse_ok({}, false).autostart);
    // osp-run hosts any application: these are zelvora's.
    for (const char* arg : {"--status", "--watch", "--tray", "--poll=500", "--autostart=on"}) {
        EXPECT_FALSE(parse_options({arg, "app.so"}, true, o, error)) << arg;
        // Position 0 makes this a prefix test: the option itself must be refused, not the library
        // that follows it.
        EXPECT_EQ(error.rfind("unknown option --", 0), 0u) << error;
    }
}
