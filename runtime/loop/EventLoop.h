// SPDX-License-Identifier: MIT
// One loop on one thread: a FIFO of posted tasks (user events, input,
// charger changes), timers ordered by deadline, and file descriptors to wait
// on. After each batch of work the `after_batch` hook runs (the composer).
// The descriptors are kept in an epoll set, so that an idle wait costs the
// kernel the same whatever is watched: poll(2) looks at every descriptor,
// and queues and unqueues a wait on each, twice a wake.
#pragma once

#include "loop/Clock.h"

#include <poll.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace osp::rt {

class EventLoop {
public:
    using Task = std::function<void()>;
    using TimerId = std::uint64_t;

    explicit EventLoop(std::unique_ptr<Clock> clock);
    ~EventLoop();

    const Clock& clock() const { return *clock_; }
    std::int64_t now_ms() const { return clock_->now_ms(); }

    void post(Task task);
    // `visible` timers belong to the application and are listed in the
    // screen description; the runtime's own (battery polling) are not.
    TimerId add_timer(std::int64_t deadlineMs, Task task, bool visible = true);
    // A timer of the runtime's own that runs every periodMs from now on,
    // until cancelled (even by its own task). On the real clock it may run
    // up to a tenth of its period late or early, in a wake that other work
    // makes; each next turn is a period from when it ran.
    TimerId add_repeating(std::int64_t periodMs, Task task);
    void cancel_timer(TimerId id);
    bool timer_pending(TimerId id) const;
    // Deadlines of the visible timers, ascending.
    std::vector<std::int64_t> visible_deadlines() const;

    // onReady runs when fd has any of `events` (poll's POLLIN, POLLPRI;
    // POLLOUT while a connection has output queued), or an error or hang-up.
    void watch_fd(int fd, Task onReady, short events = POLLIN);
    void set_fd_events(int fd, short events);
    void unwatch_fd(int fd);

    // Runs before each wait on the real clock, so that a source whose wishes
    // change as others use it (a bus connection with output queued, a reply
    // timeout) can say so just before the loop sleeps.
    using HookId = std::uint64_t;
    HookId add_prepare(Task hook);
    void remove_prepare(HookId id);

    // Runs posted tasks until none is left, then the after-batch hook.
    void drain();
    // Virtual clock: moves to `targetMs`, running each timer at its deadline
    // (clock set to it), each followed by a drain. Stops early once `stop`
    // returns true; it is asked before each timer.
    void advance_to(std::int64_t targetMs, const std::function<bool()>& stop);
    // Real clock: sleeps until a descriptor is readable, a timer is due or
    // wake() is called (at most until `untilMs`, -1 for no limit), then runs
    // what is due.
    void wait_and_dispatch(std::int64_t untilMs = -1);
    // Async-signal-safe.
    void wake();
    // Counts the loop's turns: one wait with what it then ran, or one timer
    // of a virtual-clock advance. What is read once a turn keys on it.
    std::uint64_t turn() const { return turn_; }

    std::function<void()> after_batch;

private:
    void run_due_timers();
    std::unique_ptr<Clock> clock_;
    std::deque<Task> queue_;
    // A pending timer in deadline order: small, so that keeping the order
    // moves a few bytes; what it runs lies in its slot.
    struct TimerEntry {
        std::int64_t deadline;
        TimerId id;
        std::uint32_t slot;
    };
    struct TimerSlot {
        Task task;                     // a one-shot timer's, moved out when it runs
        std::shared_ptr<Task> shared;  // a repeating one's, kept by a run that cancels it
        bool visible = false;
        std::int64_t period = 0;
    };
    // What a due timer runs, taken off first (a repeating one put back for
    // its next turn).
    struct Due {
        Task task;
        std::shared_ptr<Task> shared;
        void operator()() {
            if (shared)
                (*shared)();
            else if (task)
                task();
        }
    };
    TimerId add(std::int64_t deadlineMs, TimerSlot slot);
    void release(std::uint32_t slot);
    Due pop(std::size_t index);
    void insert_timer(TimerEntry entry);
    std::int64_t slack(const TimerEntry& entry) const;
    std::int64_t next_wake() const;
    // By deadline, then by id. A handful as a rule: a vector, searched
    // through, touches less memory at a wake than a tree and an index do.
    std::vector<TimerEntry> timers_;
    std::vector<TimerSlot> slots_;
    std::vector<std::uint32_t> freeSlots_;
    std::uint64_t seq_ = 0;
    std::uint64_t turn_ = 0;
    struct Watch {
        int fd;
        std::shared_ptr<Task> task;  // shared: a task may unwatch itself
        short events;
        std::uint64_t id;
        bool unpollable;  // epoll refuses it (a regular file, /dev/null)
    };
    // Gives the epoll set fd's events: those of all its watches together.
    void register_fd(int fd, bool added);
    std::vector<Watch> fds_;
    std::vector<std::pair<HookId, Task>> prepare_;
    int wakeFd_ = -1;  // eventfd
    int epollFd_ = -1;
};

}  // namespace osp::rt
