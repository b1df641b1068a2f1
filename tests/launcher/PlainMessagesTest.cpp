// SPDX-License-Identifier: MIT
// What a run says when something it needs is not there: a missing picture
// once, whatever the refreshes; no session bus in plain words.
#include "Device.h"
#include "Process.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Checks the wording of messages about missing resources. The picture test runs zelvora twice on
// one resource folder, first empty and then holding a broken file, whose name it takes from the
// first run's error text; count() finds how often a message occurs. The bus test calls
// choose_services in this process, steering it through two environment variables that it puts back
// at the end.
int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(PlainMessages, AMissingPictureIsNamedOnceAcrossRefreshes) {
    osp::test::TempDir dir("missing-pictures");
    ::mkdir(dir.file("res").c_str(), 0700);
    // An hour of refreshes at one level: the same picture asked for 720 times.
    dir.write("run.script", "wait 3600000\nbattery 55\nwait 10000\n");
    ProcessResult r = run_process({ZELVORA_EXE, "--res=" + dir.file("res"), "--data=" + dir.file("data"), "--level=55",
                                   "--script=" + dir.file("run.script")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string line = "osp: picture /Res/";
    EXPECT_EQ(count(r.err, line), 1) << r.err;
    EXPECT_NE(r.err.find(".png is missing (looked for in " + dir.file("res") + "); its area stays blank\n"),
              std::string::npos)
        << r.err;
    // A broken one is named with what is wrong with it.
    const std::size_t at = r.err.find(line) + line.size() - 5;
    // line is 18 characters long and at lies 5 before its end, on the slash of "/Res/". The name
    // runs from there to the next space.
    const std::string picture = r.err.substr(at, r.err.find(' ', at) - at);
    // Dropping the 4 characters of "/Res" leaves a path that starts with a slash and can be
    // appended to the real folder.
    const std::string file = dir.file("res") + picture.substr(4);
    ::mkdir(file.substr(0, file.rfind('/')).c_str(), 0700);
    dir.write("res" + picture.substr(4), "not a PNG at all");
    r = run_process({ZELVORA_EXE, "--res=" + dir.file("res"), "--data=" + dir.file("data"), "--level=55",
                     "--screenshot=" + dir.file("shot.png")});
    // An unreadable picture is reported but does not make the run fail.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("osp: picture " + picture + " cannot be decoded: "), std::string::npos) << r.err;
}

// The launcher's one place that opens the bus, as a start calls it.
TEST(PlainMessages, WithoutASessionBusItSaysSoPlainly) {
    struct Case {
        const char* address;
        const char* runtime;
        std::string says;
    };
    // With no address set, a runtime folder alone yields the address "unix:path=" + folder +
    // "/bus"; with neither, the message names the unset variable.
    const Case cases[] = {
        {nullptr, nullptr, "no session bus (DBUS_SESSION_BUS_ADDRESS is not set)"},
        {nullptr, "/nonexistent-runtime", "no session bus at unix:path=/nonexistent-runtime/bus"},
        {"unix:path=/nonexistent-bus", nullptr, "no session bus at unix:path=/nonexistent-bus"},
    };
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Copied because setenv and unsetenv may invalidate the pointers from getenv; afterwards those
    // serve only to tell set from unset.
    const std::string savedAddress = address ? address : "", savedRuntime = runtime ? runtime : "";
    osp::rt::SimulatedBattery battery;
    // Tried before the environment is changed, so skipping here leaves nothing to restore.
    if (osp::launcher::choose_services({}, battery, "zelvora", "Zelvora").note.find("built without sd-bus") == 0)
        GTEST_SKIP() << "built without sd-bus";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        c.address ? setenv("DBUS_SESSION_BUS_ADDRESS", c.address, 1) : unsetenv("DBUS_SESSION_BUS_ADDRESS");
        c.runtime ? setenv("XDG_RUNTIME_DIR", c.runtime, 1) : unsetenv("XDG_RUNTIME_DIR");
        const osp::launcher::ServiceChoice choice =
            osp::launcher::choose_services(osp::launcher::Options{}, battery, "zelvora", "Zelvora");
        EXPECT_EQ(choice.note, c.says + "; no tray icon and no battery notifications");
    }
    address ? setenv("DBUS_SESSION_BUS_ADDRESS", savedAddress.c_str(), 1) : unsetenv("DBUS_SESSION_BUS_ADDRESS");
    runtime ? setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1) : unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
