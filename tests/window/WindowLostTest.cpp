// SPDX-License-Identifier: MIT
// A window lost from outside (its server killed, its client cut off, the
// window destroyed by another client) ends the application as a closed
// window does, and the launcher says so with an exit status of its own.
#include "WindowTestApp.h"
#include "CommandOutput.h"
#include "TempDir.h"
#include "XServer.h"

#include "display/Backends.h"
#include "display/window/WindowDisplay.h"
#include "lifecycle/Session.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

extern char** environ;

using namespace osp::rt;

namespace {

using osp::test::TempDir;

bool eventually(const std::function<bool()>& pred, const std::function<void()>& step) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        step();
    }
    return true;
}

std::string output_of(const std::string& command) { return osp::test::command_output(command); }

// A lost connection leaves SDL behind (its teardown would end the process),
// so a process can see one such loss: ctest runs each test in its own.
bool g_sdlLeftBehind = false;

void lose_the_window(void (*lose)(XServer&, unsigned long window), bool connectionLost) {
    if (g_sdlLeftBehind) GTEST_SKIP() << "an earlier test in this process lost its X connection; run each test alone";
    std::string why;
    auto server = XServer::start(1024, 1000, &why);
    if (!server) GTEST_SKIP() << "no X server to open the window on: " << why;
    TempDir dir;
    set_display_lost(false);
    WindowOptions options;
    options.scale = 0.5;
    auto d = WindowDisplay::open(options, &why);
    ASSERT_TRUE(d) << why;
    WindowDisplay* display = d.get();
    const unsigned long window = display->native_window();
    ASSERT_NE(window, 0u);
    DeviceConfig config;
    config.dataDir = config.resDir = dir.path();
    config.display = std::move(d);
    config.use_simulated_battery();
    const int before = WindowTestApp::terminations;
    auto session = Session::start(std::move(config), WindowTestApp::Create, nullptr, &why);
    ASSERT_TRUE(session) << why;
    auto run = [&] { session->advance(5); };
    ASSERT_TRUE(eventually([&] { return display->draws() > 0; }, run));

    g_sdlLeftBehind = connectionLost;
    lose(*server, window);
    EXPECT_TRUE(eventually([&] { return !session->running(); }, run)) << "still running";
    EXPECT_TRUE(display_lost());
    EXPECT_EQ(session->finish(), 0);  // and the window's teardown does not end the process
    EXPECT_EQ(WindowTestApp::terminations, before + 1) << "OnAppTerminating did not run";
    session.reset();
    set_display_lost(false);
}

}  // namespace

TEST(WindowLost, ServerKilledEndsTheApplicationAsAClosedWindowDoes) {
    lose_the_window([](XServer& x, unsigned long) { x.kill_server(); }, true);
}

TEST(WindowLost, ClientKilledEndsTheApplicationAsAClosedWindowDoes) {
    lose_the_window([](XServer& x, unsigned long w) { x.kill_client(w); }, true);
}

TEST(WindowLost, WindowDestroyedEndsTheApplicationAsAClosedWindowDoes) {
    lose_the_window([](XServer& x, unsigned long w) { x.destroy_window(w); }, false);
}

TEST(WindowLost, TheLauncherExitsWithItsOwnStatusAfterTheApplicationsEnding) {
    std::string why;
    auto server = XServer::start(1024, 1000, &why);
    if (!server) GTEST_SKIP() << "no X server to open the window on: " << why;
    TempDir dir;
    const std::string data = "--data=" + dir.path() + "/data";
    std::vector<std::string> args = {OSP_RUN_EXE, TESTAPP_LIBRARY, data, "--display=window", "--battery=sim"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    // Its window up: everything started.
    int found = run_program(
        {"xdotool", "search", "--sync", "--name", "^Osptestapp$"}, [](void*) { usleep(5000); }, nullptr);
    EXPECT_EQ(found, 0) << "no window appeared";

    server->kill_server();
    int status = 0;
    EXPECT_TRUE(eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, [] { usleep(5000); }));
    if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 3);

    // The application's ending ran and saved its registry.
    std::ofstream(dir.path() + "/dump.script") << "dump\n";
    const std::string next = output_of(std::string(OSP_RUN_EXE) + " " + TESTAPP_LIBRARY + " " + data +
                                       " --script=" + dir.path() + "/dump.script 2>&1");
    EXPECT_NE(next.find("[\"Ended before\", \"1\"]"), std::string::npos) << next;
}
