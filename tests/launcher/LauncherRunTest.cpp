// SPDX-License-Identifier: MIT
// Whole runs of osp-run and zelvora as child processes, driving the test
// application (tests/testapp) through options and scripts.
#include "Process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Runs osp-run and zelvora as child processes and checks their exit status, output, error text and
// the files they leave. SetUp gives each test a fresh temporary folder and points the children's
// environment into it. script() writes a script there and passes it to osp_run(); dumps() then
// parses each line of the captured output as one JSON document, in which form(), row() and
// selected_button() look values up. Runs within one test share the data folder, so a later run
// sees what an earlier one saved unless the test removes it.
class LauncherRun : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern has to be a writable
        // string; dir takes the result only once that succeeded.
        std::string pattern = (fs::temp_directory_path() / "launcher-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // Only a name so far: the folder is not made here, because tests take its existence as the
        // sign that the application has started.
        data = (dir / "data").string();
        // Runs without --data must not touch the real configuration folder.
        setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
        // Nor the real battery history.
        setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file before a child is given the path.
    std::string write(const std::string& name, const std::string& text) {
        fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    ProcessResult osp_run(std::vector<std::string> args) {
        args.insert(args.begin(), OSP_RUN_EXE);
        return run_process(args);
    }
    // The test application on a script, with its own data folder.
    ProcessResult script(const std::string& text, std::vector<std::string> extra = {}) {
        // extra goes last, so a test can end it with "--" and arguments for the application
        // itself.
        std::vector<std::string> args{TESTAPP_LIBRARY, "--data=" + data, "--script=" + write("run.script", text)};
        args.insert(args.end(), extra.begin(), extra.end());
        return osp_run(args);
    }
    // A line that is not JSON makes json::parse throw, so stray text on standard output fails the
    // test instead of being passed over.
    static std::vector<json> dumps(const ProcessResult& r) {
        std::vector<json> out;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
        return out;
    }
    // Returns a reference into dump, which must outlive it. A missing form throws with the whole
    // dump in the message.
    static const json& form(const json& dump, const std::string& name) {
        for (const json& f : dump.at("forms"))
            if (f.at("name") == name) return f;
        throw std::runtime_error("no form " + name + " in " + dump.dump());
    }
    // The value beside label in the main form's list.
    static std::string row(const json& dump, const std::string& label) {
        // Looks only in the form's first list; each item holds the label in texts[0] and the value
        // in texts[1]. The at() calls throw if the layout differs.
        for (const json& item : form(dump, "Main").at("lists").at(0).at("items"))
            if (item.at("texts").at(0) == label) return item.at("texts").at(1);
        throw std::runtime_error("no row " + label);
    }
    // Joins the texts of all selected buttons, so two selected at once would give a string such as
    // "RedGreen" and fail a comparison with a single name.
    static std::string selected_button(const json& dump) {
        std::string out;
        for (const json& b : form(dump, "Other").at("buttons"))
            if (b.at("selected").get<bool>()) out += b.at("text").get<std::string>();
        return out;
    }
    // The 24 bytes read cover the 8-byte signature, the first chunk's length and type, then width
    // at offset 16 and height at 20, both big-endian. A width of 480 is stored as 00 00 01 E0,
    // that is 256 + 224.
    static bool is_png(const std::string& path, int& width, int& height) {
        std::ifstream in(path, std::ios::binary);
        unsigned char h[24] = {};
        // A file that is missing or shorter than 24 bytes leaves width and height untouched, so
        // callers set them to 0 first.
        if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return false;
        const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        auto be32 = [&](int at) { return (h[at] << 24) | (h[at + 1] << 16) | (h[at + 2] << 8) | h[at + 3]; };
        width = be32(16);
        height = be32(20);
        return std::equal(sig, sig + 8, h);
    }

    fs::path dir;
    std::string data;
};

// A macro rather than a function, so a failure is reported at the line of the test that uses it.
// It evaluates r several times: pass a variable, not a call that runs a process.
#define EXPECT_ONE_LINE_ERROR(r, fragment)                                                                             \
    do {                                                                                                               \
        EXPECT_EQ((r).exitCode, 2) << (r).err;                                                                         \
        EXPECT_EQ((r).errLines(), 1) << (r).err;                                                                       \
        EXPECT_NE((r).err.find(fragment), std::string::npos) << (r).err;                                               \
        EXPECT_TRUE((r).out.empty()) << (r).out;                                                                       \
    } while (0)

TEST_F(LauncherRun, OptionErrorsStopBeforeAnythingStarts) {
    write("notalib.so", "this is not an ELF file\n");
    struct Case {
        std::vector<std::string> args;
        std::string fragment;
    };
    // The cases reach different stages: missing.so fails when opened, notalib.so exists and fails
    // when loaded, and OSP_LIBRARY is refused for lacking OspMain. The last one expects the option
    // conflict to be reported, not the absence of a window system.
    const Case cases[] = {
        {{TESTAPP_LIBRARY, "--frob"}, "osp-run: unknown option --frob"},
        {{TESTAPP_LIBRARY, "--level=abc"}, "osp-run: bad value 'abc' for --level"},
        {{TESTAPP_LIBRARY, "--display=foo"}, "osp-run: bad value 'foo' for --display"},
        {{TESTAPP_LIBRARY, "--battery"}, "osp-run: --battery needs a value"},
        {{}, "osp-run: no application library given"},
        {{(dir / "missing.so").string()}, "osp-run: cannot open application library"},
        {{(dir / "notalib.so").string()}, "osp-run: cannot load application library"},
        {{OSP_LIBRARY}, "has no OspMain"},
        {{TESTAPP_LIBRARY, "--display=window"}, "osp-run: cannot open a window"},
        {{TESTAPP_LIBRARY, "--display=terminal"}, "osp-run: cannot use the terminal"},
        {{TESTAPP_LIBRARY, "--scale=huge"}, "osp-run: bad value 'huge' for --scale"},
        {{TESTAPP_LIBRARY, "--res=" + (dir / "nores").string()}, "--res: no such folder"},
        {{TESTAPP_LIBRARY, "--script=" + (dir / "none.script").string()}, "cannot read script"},
        {{TESTAPP_LIBRARY, "--script=" + dir.string()}, "cannot read script " + dir.string() + ": it is a folder"},
        {{TESTAPP_LIBRARY, "--script=/dev/zero"}, "cannot read script /dev/zero: larger than 1 MiB"},
        {{TESTAPP_LIBRARY, "--script=x", "--screenshot=y"}, "cannot be combined"},
        {{TESTAPP_LIBRARY, "--screenshot=y", "--display=window"}, "runs headless"},
    };
    // No display server and no terminal (stdin is /dev/null) for the children.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // In front of the case's own arguments, so that even the empty case has it and the check
        // for the folder below means something.
        args.insert(args.begin(), "--data=" + data);
        SCOPED_TRACE(testing::PrintToString(args));
        ProcessResult r = osp_run(args);
        EXPECT_ONE_LINE_ERROR(r, c.fragment);
        EXPECT_FALSE(fs::exists(data)) << "the application started";
    }
}

TEST_F(LauncherRun, ScriptErrorsNameFileAndLine) {
    struct Case {
        const char* text;
        const char* where;
        const char* fragment;
    };
    const Case cases[] = {
        {"dump\nfly 3\n", ":2: ", "unknown command 'fly'"},
        {"# setup\nwait ten\n", ":2: ", "bad duration 'ten'"},
        {"wait 10\n\ntap 5\n", ":3: ", "missing argument"},
        {"charger plugged\n", ":1: ", "bad charger state 'plugged'"},
        {"wait 5\nwait 4611686018427387903\n", ":2: ", "wait of 4611686018427387903 ms is longer than a year"},
        {"wait 99999999999999999999\n", ":1: ", "bad duration"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ProcessResult r = script(c.text);
        EXPECT_ONE_LINE_ERROR(r, std::string("osp-run: ") + (dir / "run.script").string() + c.where + c.fragment);
        EXPECT_FALSE(fs::exists(data)) << "the application started";
    }
}

TEST_F(LauncherRun, ScriptDrivesTheApplicationEndToEnd) {
    ProcessResult r = script("dump\n"
                             "wait 3000\n"
                             "battery 20\n"
                             "charger on\n"
                             "dump\n"
                             "softkey 0      # Other\n"
                             "tap 240 162    # the Red button: client top 92 + 20 + half its height\n"
                             "dump\n"
                             "softkey 0      # Back\n"
                             "dump\n",
                             {"--level=64", "--", "alpha", "beta gamma"});
    // Fatal checks here and on the count, because the lines below index d[0] to d[3].
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto d = dumps(r);
    ASSERT_EQ(d.size(), 4u) << r.out;

    EXPECT_EQ(d[0].at("time"), 0);
    EXPECT_EQ(d[0].at("current"), "Main");
    EXPECT_EQ(form(d[0], "Main").at("title"), "Test app");
    EXPECT_EQ(form(d[0], "Main").at("softkeys"), json({"Other", "Exit"}));
    EXPECT_EQ(form(d[0], "Main").at("picture"), "/Res/dot.png");  // Res beside the library
    EXPECT_EQ(form(d[0], "Other").at("softkeys"), json({"Back"}));
    EXPECT_EQ(row(d[0], "Level"), "64");
    EXPECT_EQ(row(d[0], "Ticks"), "0");
    // The two arguments "alpha" and "beta gamma" arrive joined by a space.
    EXPECT_EQ(row(d[0], "Arguments"), "alpha beta gamma");
    EXPECT_EQ(row(d[0], "Ended before"), "0");
    // The selection before the tap; d[2] must show that the tap moved it to Red.
    EXPECT_EQ(selected_button(d[0]), "Green");

    // Exactly the 3000 ms of the wait: the battery and charger commands add no time of their own.
    EXPECT_EQ(d[1].at("time"), 3000);
    EXPECT_EQ(row(d[1], "Ticks"), "3");  // three timer expiries, each through a user event with arguments
    // The battery command has replaced the 64 given by --level.
    EXPECT_EQ(row(d[1], "Level"), "20");
    EXPECT_EQ(row(d[1], "Charging"), "yes");
    EXPECT_EQ(row(d[1], "Charger events"), "1");
    EXPECT_EQ(d[1].at("battery"), json({{"level", 20}, {"charging", true}, {"simulated", true}}));

    EXPECT_EQ(d[2].at("current"), "Other");
    EXPECT_EQ(selected_button(d[2]), "Red");
    EXPECT_EQ(form(d[2], "Other").at("title"), "Picked Red");

    EXPECT_EQ(d[3].at("current"), "Main");
}

TEST_F(LauncherRun, ApplicationEndingMidScriptSkipsTheRest) {
    ProcessResult r = script("wait 100\nsoftkey 1   # Exit\ndump\nwait 10\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(r.errLines(), 1) << r.err;
    EXPECT_NE(r.err.find("run.script:3: the application has ended; skipping 2 remaining commands"), std::string::npos)
        << r.err;
}

TEST_F(LauncherRun, ScreenshotOptionWritesTheFirstFrame) {
    std::string shot = (dir / "first.png").string();
    // No script and no signal: the run has to end by itself once the picture is written, or the 20
    // s limit of run_process kills it and the exit code is -1.
    ProcessResult r = osp_run({TESTAPP_LIBRARY, "--data=" + data, "--battery=sim", "--screenshot=" + shot});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    int w = 0, h = 0;
    ASSERT_TRUE(is_png(shot, w, h));
    EXPECT_EQ(w, 480);
    EXPECT_EQ(h, 800);
}

TEST_F(LauncherRun, ScriptScreenshotsAndTheirFailure) {
    std::string shot = (dir / "s.png").string();
    ProcessResult ok = script("wait 1000\nscreenshot " + shot + "\n");
    ASSERT_EQ(ok.exitCode, 0) << ok.err;
    int w = 0, h = 0;
    EXPECT_TRUE(is_png(shot, w, h));

    // A failed command during the run exits with 1, unlike option and script errors, which exit
    // with 2 before the start. The dump on the next line must not run.
    ProcessResult bad = script("screenshot " + (dir / "no/such/dir/s.png").string() + "\ndump\n");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.errLines(), 1) << bad.err;
    EXPECT_NE(bad.err.find("run.script:1: cannot write screenshot"), std::string::npos) << bad.err;
    EXPECT_TRUE(bad.out.empty()) << "the script went on";
}

TEST_F(LauncherRun, QuitSignalsEndTheRunLikeItsOwnExit) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        // Starts each round from nothing: a folder left by the previous signal would end the
        // polling at once, and its saved count would make "Ended before" more than 1.
        fs::remove_all(data);
        Process p({OSP_RUN_EXE, TESTAPP_LIBRARY, "--data=" + data, "--display=headless", "--battery=sim"});
        // The runtime makes the data folder as the application starts; wait
        // for it so that the signal meets a running application.
        for (int i = 0; i < 200 && !fs::exists(data); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        // The folder appears while the application is still starting, so this gives it time to
        // reach its running state.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        p.kill(sig);
        ProcessResult r = p.wait(10000);
        // Zero means the process exited by itself; the default action of the signal would have
        // been reported here as its number.
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, 0) << r.err;

        // OnAppTerminating ran and its registry value was saved.
        ProcessResult next = script("dump\n");
        // This run uses the same data folder, so its dump shows what the interrupted run stored.
        ASSERT_EQ(next.exitCode, 0) << next.err;
        auto d = dumps(next);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(row(d[0], "Ended before"), "1");
    }
}

TEST_F(LauncherRun, QuitSignalsEndAScriptRunOnTheVirtualClock) {
    // A year of virtual time is hours of timers; the signal must cut it short.
    // The screenshot says that the script has started.
    const fs::path started = dir / "started.png";
    const std::string longWait = write("long.script", "screenshot " + started.string() + "\nwait 31536000000\ndump\n");
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        fs::remove_all(data);
        // Without this the second round would find the first round's picture and send its signal
        // too early.
        fs::remove(started);
        Process p({OSP_RUN_EXE, TESTAPP_LIBRARY, "--data=" + data, "--script=" + longWait});
        // Up to 800 x 25 ms, or 20 s, for the picture to appear.
        for (int i = 0; i < 800 && !fs::exists(started); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        ASSERT_TRUE(fs::exists(started)) << "the script did not start";
        p.kill(sig);
        ProcessResult r = p.wait(20000);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(r.out.empty()) << "the dump after the wait ran";
        EXPECT_EQ(r.errLines(), 1) << r.err;
        // The fragment stops before the number of skipped commands, so that number is not checked.
        EXPECT_NE(r.err.find("long.script:2: stopped by a quit signal; skipping "), std::string::npos) << r.err;

        ProcessResult next = script("dump\n");
        ASSERT_EQ(next.exitCode, 0) << next.err;
        auto d = dumps(next);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(row(d[0], "Ended before"), "1") << "OnAppTerminating did not run";
    }
}

TEST_F(LauncherRun, ASecondQuitSignalOfTheOtherKindEndsTheProcessAtOnce) {
    // Both signals wait while the process is stopped and arrive together on
    // SIGCONT, so the first cannot have ended the run before the second.
    const std::string longWait = write("long.script", "wait 31536000000\n");
    // One run on the virtual clock of a script and one on the ordinary headless loop, since both
    // must give way to a second signal.
    const std::vector<std::string> runs[] = {
        {OSP_RUN_EXE, TESTAPP_LIBRARY, "--data=" + data, "--script=" + longWait},
        {OSP_RUN_EXE, TESTAPP_LIBRARY, "--data=" + data, "--display=headless", "--battery=sim"},
    };
    for (const auto& argv : runs) {
        SCOPED_TRACE(argv.back());
        fs::remove_all(data);
        Process p(argv);
        for (int i = 0; i < 400 && !fs::exists(data); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        p.kill(SIGSTOP);
        int status = 0;
        // WUNTRACED makes waitpid return when the child stops. That does not reap it, so p.wait()
        // can still collect the final status. Sending the signals before the stop is confirmed
        // could let the first be handled alone.
        ASSERT_EQ(waitpid(p.pid(), &status, WUNTRACED), p.pid());
        ASSERT_TRUE(WIFSTOPPED(status));
        p.kill(SIGINT);
        p.kill(SIGTERM);
        p.kill(SIGCONT);
        ProcessResult r = p.wait(20000);
        // Which of the two pending signals is delivered first is left open, so either may be the
        // one that ends the process. A normal exit would leave r.signal at 0 and fail.
        EXPECT_TRUE(r.signal == SIGINT || r.signal == SIGTERM)
            << "exit " << r.exitCode << ", signal " << r.signal << "\n"
            << r.err;
    }
}

TEST_F(LauncherRun, RegistryDefaultsToTheXdgFolderNamedAfterTheLibrary) {
    // No --data here, so the registry must follow the XDG_CONFIG_HOME set in SetUp. The script
    // just presses Exit to end the run.
    ProcessResult r = osp_run({TESTAPP_LIBRARY, "--script=" + write("end.script", "softkey 1\n")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "xdg" / "osptestapp")) << "no registry folder under XDG_CONFIG_HOME";
}

TEST_F(LauncherRun, ZelvoraWithoutItsLibrarySaysSo) {
    // A copy of zelvora alone in a folder finds no launcher module beside it;
    // with the module (which finds the runtime by its own path), no
    // libZelvora.so.
    fs::path lone = dir / "bin" / "zelvora";
    fs::create_directories(lone.parent_path());
    fs::copy_file(ZELVORA_EXE, lone);
    ProcessResult r = run_process({lone.string(), "--data=" + data});
    EXPECT_ONE_LINE_ERROR(r, "zelvora: the launcher module libosp-launcher.so is missing");

    const fs::path module = fs::path(ZELVORA_EXE).parent_path() / "libosp-launcher.so";
    // With the module now beside the copy, the same command gets one step further and must
    // complain about the application library instead.
    fs::copy_file(module, lone.parent_path() / module.filename());
    r = run_process({lone.string(), "--data=" + data});
    EXPECT_ONE_LINE_ERROR(r, "zelvora: the Zelvora application library is missing");
}

TEST_F(LauncherRun, HelpAndVersion) {
    ProcessResult v = osp_run({"--version"});
    EXPECT_EQ(v.exitCode, 0);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(v.out.rfind("osp-run ", 0), 0u) << v.out;
    ProcessResult h = run_process({ZELVORA_EXE, "--help"});
    EXPECT_EQ(h.exitCode, 0);
    EXPECT_NE(h.out.find("--screenshot=FILE"), std::string::npos);
}

TEST_F(LauncherRun, OutputThatCannotBeWrittenIsAnError) {
    // Standard output opened read-only: every write to it fails.
    const std::string sink = write("read-only.out", "");
    // Close-on-exec applies to this descriptor, not to the copy that Process makes with dup2 as
    // the child's standard output, so the child gets the file only as descriptor 1.
    int fd = open(sink.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string dumpTwice = write("dump.script", "dump\ndump\n");
    struct Case {
        std::vector<std::string> argv;
        int exitCode;
        std::string fragment;
    };
    const Case cases[] = {
        {{ZELVORA_EXE, "--help"}, 1, "zelvora: cannot write to standard output: "},
        {{ZELVORA_EXE, "--version"}, 1, "zelvora: cannot write to standard output: "},
        {{OSP_RUN_EXE, "--help"}, 1, "osp-run: cannot write to standard output: "},
        {{OSP_RUN_EXE, TESTAPP_LIBRARY, "--data=" + data, "--script=" + dumpTwice},
         1,
         "dump.script:1: cannot write the dump to standard output: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.back());
        // With fd given, nothing is captured in r.out; only the error text and exit code can be
        // checked.
        Process p(c.argv, fd);
        ProcessResult r = p.wait();
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.errLines(), 1) << r.err;
        EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
    }
    close(fd);
}

}  // namespace
