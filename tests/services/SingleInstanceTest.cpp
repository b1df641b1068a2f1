// SPDX-License-Identifier: MIT
// One window or tray instance per session, with whole zelvora processes on
// a private Xvfb: on a private session bus (org.zelvora.Zelvora) and, with
// no bus, through the lock and socket in XDG_RUNTIME_DIR. A later start
// shows the first one's window and ends with 0; status, screenshots and
// scripts run beside it as ever.
#include "ZelvoraOnXvfb.h"

#include <signal.h>

#include <cstdio>

namespace {

class SingleInstance : public ZelvoraOnXvfb {
protected:
    // What every later start must leave alone: the commands beside the screen.
    void others_still_run() {
        ProcessResult r = run_process({ZELVORA_EXE, "--battery=sim", "--screenshot=" + dir.file("shot.png")});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(dir.exists("shot.png"));
        dir.write("one.script", "dump\n");
        r = run_process({ZELVORA_EXE, "--data=" + dir.file("data2"), "--script=" + dir.file("one.script")});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.rfind("{", 0), 0u) << r.out;
        r = run_process({ZELVORA_EXE, "--status"});
        EXPECT_EQ(r.out.find("already running"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
};

TEST_F(SingleInstance, OnTheSessionBusALaterStartShowsTheTrayInstancesWindow) {
    Desktop desktop;
    ASSERT_TRUE(desktop.connected());
    desktop.serve_watcher();
    auto first = zelvora({"--tray", "--display=window"});
    ASSERT_TRUE(desktop.wait_for([&] { return !desktop.registered.empty(); })) << "no tray item";
    // Started in the tray, there is no window until it is shown.
    ASSERT_TRUE(desktop.wait_for([&] { return desktop.menu_labels(desktop.registered[0]).at(0) == "Show"; }));
    EXPECT_EQ(find_window(), 0u) << "a window made before it was shown";

    unsigned long wid = 0;
    for (const char* again : {"--tray", "--display=window"}) {
        SCOPED_TRACE(again);
        ProcessResult r = run_process({ZELVORA_EXE, again});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "zelvora: already running (org.zelvora.Zelvora on the session bus); showed its window\n");
        EXPECT_EQ(r.err, "");
        if (!wid) wid = window_of_zelvora(desktop);
        ASSERT_NE(wid, 0u) << "no window was made";
        EXPECT_TRUE(desktop.wait_for([&] { return server_->viewable(wid); })) << "the first window was not shown";
    }
    EXPECT_EQ(desktop.registered.size(), 1u) << "a second tray icon";
    others_still_run();

    first->kill(SIGTERM);
    ProcessResult r = first->wait();
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(SingleInstance, WithoutABusTheLockInTheRuntimeFolderDecides) {
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.file("no-bus-here")).c_str(), 1);
    Desktop nobody;  // not connected: waits only
    auto first = zelvora({"--display=window"});
    const unsigned long wid = window_of_zelvora(nobody);
    ASSERT_NE(wid, 0u);
    ASSERT_TRUE(nobody.wait_for([&] { return dir.exists("zelvora.sock"); }));
    ASSERT_TRUE(nobody.wait_for([&] { return server_->viewable(wid); }));
    // Put away as a window manager's minimise would; the later start brings it back.
    run_process({"/usr/bin/xdotool", "windowunmap", std::to_string(wid)});
    ASSERT_TRUE(nobody.wait_for([&] { return !server_->viewable(wid); }));

    ProcessResult r = run_process({ZELVORA_EXE, "--tray"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "zelvora: already running (it holds " + dir.file("zelvora.lock") + "); showed its window\n");
    EXPECT_TRUE(nobody.wait_for([&] { return server_->viewable(wid); })) << "the first window was not shown";
    others_still_run();

    // The lock goes with the first; its socket too, so the next start is a first one.
    first->kill(SIGTERM);
    EXPECT_EQ(first->wait().exitCode, 0);
    EXPECT_FALSE(dir.exists("zelvora.sock"));
    auto next = zelvora({"--display=window"});
    EXPECT_TRUE(nobody.wait_for([&] { return dir.exists("zelvora.sock"); }));
    const unsigned long nextWid = window_of_zelvora(nobody);
    EXPECT_TRUE(nobody.wait_for([&] { return nextWid && server_->viewable(nextWid); })) << "it started no window";
    next->kill(SIGTERM);
    // Its window shows before its signal handlers are in: either ending will do.
    const ProcessResult ended = next->wait();
    EXPECT_TRUE(ended.exitCode == 0 || ended.signal == SIGTERM) << ended.err;
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
}

}  // namespace
