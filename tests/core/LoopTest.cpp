// SPDX-License-Identifier: MIT
// Timers and user events on the virtual clock, how timers share wakes on the
// real one, and the descriptors the loop waits on.
#include "CoreFixture.h"

#include "loop/EventLoop.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Osp::Base;
using namespace Osp::Base::Runtime;
using namespace Osp::Ui::Controls;
using namespace coretest;

namespace {

class TickForm : public Form, public ITimerEventListener {
public:
    Timer timer;
    std::vector<long long> expiries;
    std::function<long long()> now;
    void OnTimerExpired(Timer&) override { expiries.push_back(now()); }
    void OnUserEventReceivedN(RequestId id, Collection::IList* args) override {
        g_log.push_back("event " + std::to_string(id) + " args " + std::to_string(args ? args->GetCount() : -1));
    }
    ~TickForm() override { g_log.push_back("~form"); }
};

TickForm* add_tick_form(TestApp& app) {
    auto* f = new TickForm();
    f->Construct(FORM_STYLE_NORMAL);
    f->SetName(L"tick");
    f->timer.Construct(*f);
    app.frame()->AddControl(*f);
    return f;
}

}  // namespace

TEST_F(CoreTest, TimerFiresOnceAtItsDeadlineAndRestartKeepsOnePending) {
    TickForm* f = nullptr;
    start([&](TestApp& app) { f = add_tick_form(app); });
    f->now = [&] { return session->now_ms(); };
    f->timer.Start(5000);
    session->advance(2000);
    f->timer.Start(5000);  // restart while armed
    EXPECT_EQ(dump()["timers"], nlohmann::json::array({5000}));
    session->advance(20000);
    EXPECT_EQ(f->expiries, (std::vector<long long>{7000}));
    EXPECT_TRUE(dump()["timers"].empty());
}

TEST_F(CoreTest, CancelAndDeleteDropThePendingExpiry) {
    TickForm* f = nullptr;
    start([&](TestApp& app) { f = add_tick_form(app); });
    f->now = [&] { return session->now_ms(); };
    f->timer.Start(1000);
    EXPECT_EQ(f->timer.Cancel(), E_SUCCESS);
    session->advance(5000);
    EXPECT_TRUE(f->expiries.empty());

    auto* t = new Timer();
    t->Construct(*f);
    t->Start(100);
    delete t;
    session->advance(1000);
    EXPECT_TRUE(f->expiries.empty());
    EXPECT_TRUE(dump()["timers"].empty());
}

TEST_F(CoreTest, UnconstructedTimerRefusesToStart) {
    start([](TestApp&) {});
    Timer t;
    EXPECT_EQ(t.Start(10), E_INVALID_STATE);
    EXPECT_EQ(t.Cancel(), E_INVALID_STATE);
}

TEST_F(CoreTest, UserEventsArriveInOrderAndTheirListsAreFreedAfterDelivery) {
    TickForm* f = nullptr;
    start([&](TestApp& app) { f = add_tick_form(app); });
    g_log.clear();
    auto* args = new Collection::ArrayList();
    args->Construct(2);
    args->Add(new Tracked("a1"));
    args->Add(new Tracked("a2"));
    f->SendUserEvent(7, args);
    f->SendUserEvent(8, nullptr);
    auto* unconstructed = new Collection::ArrayList();  // never Construct()ed
    unconstructed->Add(new Tracked("u"));
    f->SendUserEvent(9, unconstructed);
    EXPECT_TRUE(g_log.empty());  // queued, not delivered inside the call
    session->advance(0);
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"event 7 args 2", "~a1", "~a2", "event 8 args -1", "event 9 args 1", "~u"}));
}

TEST_F(CoreTest, EventsForADestroyedControlAreDroppedButTheirListsFreed) {
    TickForm* f = nullptr;
    start([&](TestApp& app) { f = add_tick_form(app); });
    auto* args = new Collection::ArrayList();
    args->Add(new Tracked("x"));
    f->SendUserEvent(1, args);
    f->timer.Start(0);
    delete f;  // leaves the frame as it goes
    g_log.clear();
    session->advance(100);
    EXPECT_EQ(g_log, (std::vector<std::string>{"~x"}));
}

TEST_F(CoreTest, EventsStillQueuedAtTheEndAreFreed) {
    TickForm* f = nullptr;
    start([&](TestApp& app) { f = add_tick_form(app); });
    auto* args = new Collection::ArrayList();
    args->Add(new Tracked("late"));
    f->SendUserEvent(3, args);
    g_log.clear();
    session->finish();
    EXPECT_EQ(g_log, (std::vector<std::string>{"terminating", "~late", "~app", "~form"}));
}

TEST_F(CoreTest, AQuitRequestStopsTheVirtualClockAtTheNextTimer) {
    // A signal handler's request, made while a long advance is running timers.
    TickForm* f = nullptr;
    start([&](TestApp& app) { f = add_tick_form(app); });
    f->now = [&] {
        f->timer.Start(1000);
        if (f->expiries.size() == 2) osp::rt::request_quit_current();
        return session->now_ms();
    };
    f->timer.Start(1000);
    g_log.clear();
    session->advance(std::int64_t(1) << 62);
    EXPECT_EQ(f->expiries, (std::vector<long long>{1000, 2000, 3000}));
    EXPECT_EQ(session->now_ms(), 3000);
    EXPECT_FALSE(session->running());
    EXPECT_TRUE(session->quit_requested());
    session->finish();
    EXPECT_EQ(g_log, (std::vector<std::string>{"terminating", "~app", "~form"}));
}

// The runtime's own polls: every period from when it was added, until
// cancelled, even by its own task.
TEST(EventLoop, ARepeatingTimerRunsEachPeriodUntilCancelled) {
    auto clock = std::make_unique<osp::rt::VirtualClock>();
    osp::rt::EventLoop loop(std::move(clock));
    std::vector<std::int64_t> runs;
    osp::rt::EventLoop::TimerId id = 0;
    id = loop.add_repeating(100, [&] {
        runs.push_back(loop.now_ms());
        if (runs.size() == 3) loop.cancel_timer(id);
    });
    loop.advance_to(1000, [] { return false; });
    EXPECT_EQ(runs, (std::vector<std::int64_t>{100, 200, 300}));
    EXPECT_FALSE(loop.timer_pending(id));
    EXPECT_TRUE(loop.visible_deadlines().empty()) << "the runtime's own timers are not the application's";
}

// On the real clock a repeating timer of the runtime's own shares the wake
// of a timer due within a tenth of its period, after it or before it,
// rather than waking the process again a few milliseconds apart.
TEST(EventLoop, ARepeatingTimerSharesTheWakeOfATimerDueAboutThen) {
    for (const int offset : {10, -10}) {
        osp::rt::EventLoop loop(std::make_unique<osp::rt::RealClock>());
        const std::int64_t start = loop.now_ms();
        int wakes = 0, repeatingIn = -1, otherIn = -1;
        loop.add_repeating(300, [&] {
            if (repeatingIn < 0) repeatingIn = wakes;
        });
        loop.add_timer(start + 300 + offset, [&] { otherIn = wakes; });
        while ((repeatingIn < 0 || otherIn < 0) && loop.now_ms() < start + 30000) {
            ++wakes;
            loop.wait_and_dispatch(start + 30000);
        }
        ASSERT_GE(otherIn, 0);
        EXPECT_EQ(repeatingIn, otherIn) << "the other timer " << offset << " ms from the repeating one";
    }
}

namespace {

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(fd, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Pipe() {
        ::close(fd[0]);
        ::close(fd[1]);
    }
    void put() { ASSERT_EQ(::write(fd[1], "x", 1), 1); }
    void take() {
        char c;
        while (::read(fd[0], &c, 1) > 0) {}
    }
};

}  // namespace

// Each watch of a ready descriptor runs once a turn, two on one descriptor
// both; a watch another task took away in the same turn does not run, and
// one taken away does not run again.
TEST(EventLoop, AReadyDescriptorRunsEachOfItsWatchesOnce) {
    osp::rt::EventLoop loop(std::make_unique<osp::rt::RealClock>());
    Pipe one, two, three;
    int a = 0, b = 0, c = 0, d = 0;
    loop.watch_fd(one.fd[0], [&] { ++a; });
    loop.watch_fd(one.fd[0], [&] { ++b; });
    loop.watch_fd(two.fd[0], [&] { ++c, two.take(), loop.unwatch_fd(three.fd[0]); });
    loop.watch_fd(three.fd[0], [&] { ++d, three.take(), loop.unwatch_fd(two.fd[0]); });
    one.put();
    two.put();
    three.put();
    loop.wait_and_dispatch(loop.now_ms() + 30000);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c + d, 1) << "the task that ran first took the other's watch away";
    loop.unwatch_fd(one.fd[0]);
    loop.wait_and_dispatch(loop.now_ms() + 30000);
    EXPECT_EQ(a + b, 3) << "one watch of the two is left";
    loop.unwatch_fd(one.fd[0]);
    loop.wait_and_dispatch(loop.now_ms() + 20);
    EXPECT_EQ(a + b + c + d, 4) << "nothing is watched that is ready";
}

// A descriptor the kernel gives no wait for (a file in memory) answers as
// poll(2) has it: always readable, never anything urgent; the others are
// waited for as before beside it. Output is waited for only while asked.
TEST(EventLoop, ADescriptorWithNoWaitAnswersAsPollWould) {
    osp::rt::EventLoop loop(std::make_unique<osp::rt::RealClock>());
    const int file = ::memfd_create("loop-test", MFD_CLOEXEC);
    ASSERT_GE(file, 0);
    Pipe pipe;
    int readable = 0, urgent = 0, piped = 0, writable = 0;
    loop.watch_fd(
        file, [&] { ++urgent; }, POLLPRI);
    loop.watch_fd(pipe.fd[0], [&] { ++piped, pipe.take(); });
    pipe.put();
    loop.wait_and_dispatch(loop.now_ms() + 30000);
    EXPECT_EQ(piped, 1);
    loop.watch_fd(file, [&] { ++readable; });
    loop.wait_and_dispatch(loop.now_ms() + 30000);
    loop.wait_and_dispatch(loop.now_ms() + 30000);
    EXPECT_EQ(readable, 2);
    loop.unwatch_fd(file);
    loop.unwatch_fd(file);
    loop.watch_fd(
        pipe.fd[1], [&] { ++writable; }, POLLOUT);
    loop.wait_and_dispatch(loop.now_ms() + 30000);
    EXPECT_EQ(writable, 1);
    loop.set_fd_events(pipe.fd[1], 0);
    loop.wait_and_dispatch(loop.now_ms() + 20);
    EXPECT_EQ(writable, 1);
    EXPECT_EQ(urgent, 0);
    EXPECT_EQ(readable, 2);
    ::close(file);
}

// Where no epoll set can be made (the process is out of descriptors), the
// loop still sleeps until its deadline and still hears a watched pipe,
// rather than spin.
TEST(EventLoop, WithoutAnEpollSetTheWaitStillSleepsAndHearsItsDescriptors) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Pipe pipe;
        rlimit few{64, 64};
        ::setrlimit(RLIMIT_NOFILE, &few);
        auto clock = std::make_unique<osp::rt::RealClock>();
        std::vector<int> filler;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
        osp::rt::EventLoop loop(std::move(clock));
        for (int fd : filler) ::close(fd);  // the loop is made; others (the sanitizers) may need some
        const std::int64_t start = loop.now_ms();
        loop.wait_and_dispatch(start + 50);
        const bool slept = loop.now_ms() >= start + 50 && loop.turn() == 1;
        int heard = 0;
        loop.watch_fd(pipe.fd[0], [&] { ++heard, pipe.take(); });
        pipe.put();
        loop.wait_and_dispatch(loop.now_ms() + 30000);
        ::_exit(slept && heard == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the wait spun, or the pipe was not heard";
}
