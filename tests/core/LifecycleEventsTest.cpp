// SPDX-License-Identifier: MIT
// The life-cycle events a device sends on its own: the screen hidden and shown
// again (background, foreground) and the system short of memory. Both arrive
// through descriptors on the real clock, as from a window or the kernel.
#include "CoreFixture.h"
#include "HeadlessDevice.h"

#include "display/headless/HeadlessDisplay.h"
#include "memory/MemoryPressure.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <deque>

using namespace coretest;

namespace {

class LifeApp : public Osp::App::Application {
public:
    static Osp::App::Application* Create() { return new LifeApp(); }
    bool OnAppInitializing(Osp::App::AppRegistry&) override { return true; }
    bool OnAppTerminating(Osp::App::AppRegistry&, bool) override { return true; }
    void OnForeground() override { g_log.push_back("foreground"); }
    void OnBackground() override { g_log.push_back("background"); }
    void OnLowMemory() override { g_log.push_back("low memory"); }
};

// Reports visibility changes queued by the test, one wake of its descriptor each.
class VisibilityDisplay : public osp::rt::HeadlessDisplay {
public:
    VisibilityDisplay() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~VisibilityDisplay() override { close(fd_); }
    int fd() const override { return fd_; }
    void process(osp::rt::InputSink& sink) override {
        std::uint64_t n;
        while (read(fd_, &n, sizeof n) > 0) {}
        for (bool v : queued) sink.visibility(v);
        queued.clear();
    }
    void report(std::initializer_list<bool> states) {
        queued.insert(queued.end(), states);
        std::uint64_t one = 1;
        ASSERT_EQ(write(fd_, &one, sizeof one), ssize_t(sizeof one));
    }
    std::deque<bool> queued;

private:
    int fd_;
};

// Wakes as the kernel's trigger does; `reports` says which wakes are new.
class FakePressure : public osp::rt::MemoryPressure {
public:
    FakePressure() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~FakePressure() override { close(fd_); }
    int fd() const override { return fd_; }
    short poll_events() const override { return POLLIN; }  // an eventfd
    bool take() override {
        std::uint64_t n = 0;
        while (read(fd_, &n, sizeof n) > 0) {}
        bool r = reports.empty() ? false : reports.front();
        if (!reports.empty()) reports.pop_front();
        return r;
    }
    std::string describe() const override { return "test"; }
    void wake(bool isReport) {
        reports.push_back(isReport);
        std::uint64_t one = 1;
        ASSERT_EQ(write(fd_, &one, sizeof one), ssize_t(sizeof one));
    }
    std::deque<bool> reports;

private:
    int fd_;
};

class LifecycleEvents : public CoreTest {
protected:
    void start_real(std::unique_ptr<osp::rt::Display> display, std::unique_ptr<osp::rt::MemoryPressure> memory) {
        osp::rt::DeviceConfig cfg = osp::test::headless_device(dataDir, dataDir);
        cfg.virtualClock = false;
        if (display) cfg.display = std::move(display);
        cfg.memory = std::move(memory);
        std::string why;
        session = osp::rt::Session::start(std::move(cfg), LifeApp::Create, nullptr, &why);
        ASSERT_TRUE(session) << why;
    }
};

}  // namespace

TEST_F(LifecycleEvents, HidingAndShowingTheScreenSendTheApplicationToTheBackgroundAndBack) {
    auto owned = std::make_unique<VisibilityDisplay>();
    VisibilityDisplay* display = owned.get();
    start_real(std::move(owned), nullptr);
    // Hidden twice (minimised, then covered) is one trip to the background.
    display->report({false, false});
    session->advance(50);
    display->report({true});
    session->advance(50);
    display->report({true});
    session->advance(50);
    EXPECT_EQ(g_log, (std::vector<std::string>{"background", "foreground"}));
}

TEST_F(LifecycleEvents, EachMemoryPressureReportCallsOnLowMemoryOnce) {
    auto owned = std::make_unique<FakePressure>();
    FakePressure* pressure = owned.get();
    start_real(nullptr, std::move(owned));
    pressure->wake(true);
    session->advance(50);
    pressure->wake(false);  // woken, but nothing new (a count that did not rise)
    session->advance(50);
    pressure->wake(true);
    session->advance(50);
    EXPECT_EQ(g_log, (std::vector<std::string>{"low memory", "low memory"}));
}

// The kernel's trigger is registered where the machine has pressure-stall
// information; it must not report anything on an idle machine at once.
TEST(MemoryPressure, TheKernelTriggerOpensAndStaysQuietAtRest) {
    if (access("/proc/pressure/memory", F_OK) != 0) GTEST_SKIP() << "this kernel has no /proc/pressure/memory";
    std::string why;
    auto pressure = osp::rt::open_memory_pressure(&why);
    ASSERT_TRUE(pressure) << why;
    pollfd p{pressure->fd(), POLLPRI, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << pressure->describe();
}
