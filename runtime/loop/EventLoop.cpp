// SPDX-License-Identifier: MIT
#include "loop/EventLoop.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace osp::rt {

EventLoop::EventLoop(std::unique_ptr<Clock> clock) : clock_(std::move(clock)) {
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

EventLoop::~EventLoop() {
    if (wakeFd_ >= 0) close(wakeFd_);
}

void EventLoop::post(Task task) { queue_.push_back(std::move(task)); }

EventLoop::TimerId EventLoop::add_timer(std::int64_t deadlineMs, Task task, bool visible) {
    TimerId id = ++seq_;
    auto it = timers_.emplace(std::make_pair(deadlineMs, id),
                              TimerEntry{id, std::make_shared<Task>(std::move(task)), visible, 0});
    index_[id] = it;
    return id;
}

EventLoop::TimerId EventLoop::add_repeating(std::int64_t periodMs, Task task) {
    if (periodMs <= 0) return 0;
    TimerId id = ++seq_;
    auto it = timers_.emplace(std::make_pair(now_ms() + periodMs, id),
                              TimerEntry{id, std::make_shared<Task>(std::move(task)), false, periodMs});
    index_[id] = it;
    return id;
}

std::shared_ptr<EventLoop::Task> EventLoop::pop_first() { return pop(timers_.begin()); }

std::shared_ptr<EventLoop::Task> EventLoop::pop(Timers::iterator it) {
    std::shared_ptr<Task> task = it->second.task;
    if (it->second.period > 0) {
        // Moved to its next turn in place: the same node, no allocation.
        auto node = timers_.extract(it);
        node.key().first = now_ms() + node.mapped().period;
        index_[node.mapped().id] = timers_.insert(std::move(node));
        return task;
    }
    index_.erase(it->second.id);
    timers_.erase(it);
    return task;
}

void EventLoop::cancel_timer(TimerId id) {
    auto it = index_.find(id);
    if (it == index_.end()) return;
    timers_.erase(it->second);
    index_.erase(it);
}

std::vector<std::int64_t> EventLoop::visible_deadlines() const {
    std::vector<std::int64_t> out;
    for (const auto& [key, entry] : timers_)
        if (entry.visible) out.push_back(key.first);
    return out;
}

void EventLoop::watch_fd(int fd, Task onReady, short events) {
    if (fd < 0) return;
    fds_.push_back({fd, std::move(onReady), events});
}

void EventLoop::set_fd_events(int fd, short events) {
    for (Watch& w : fds_)
        if (w.fd == fd) w.events = events;
}

void EventLoop::unwatch_fd(int fd) {
    for (auto it = fds_.begin(); it != fds_.end(); ++it)
        if (it->fd == fd) {
            fds_.erase(it);
            return;
        }
}

EventLoop::HookId EventLoop::add_prepare(Task hook) {
    HookId id = ++seq_;
    prepare_.emplace_back(id, std::move(hook));
    return id;
}

void EventLoop::remove_prepare(HookId id) {
    for (auto it = prepare_.begin(); it != prepare_.end(); ++it)
        if (it->first == id) {
            prepare_.erase(it);
            return;
        }
}

void EventLoop::drain() {
    while (!queue_.empty()) {
        Task task = std::move(queue_.front());
        queue_.pop_front();
        task();
    }
    if (after_batch) after_batch();
}

// The runtime's own repeating timers keep time loosely, up to a tenth of
// their period late or early, so that they share a wake with whatever else
// is due about then rather than wake the process on their own: a battery
// poll every 5 s and the application's 5 s refresh drift apart by a
// millisecond now and then, which would otherwise be two wakes.
std::int64_t EventLoop::slack(const TimerEntry& entry) { return entry.period / 10; }

// The latest deadline that can be waited for without any timer running
// later than it may.
std::int64_t EventLoop::next_wake() const {
    std::int64_t wake = -1, latest = INT64_MAX;
    for (const auto& [key, entry] : timers_) {
        if (key.first > latest) break;
        wake = key.first;
        latest = std::min(latest, key.first + slack(entry));
    }
    return wake;
}

void EventLoop::run_due_timers() {
    const std::int64_t now = clock_->now_ms();
    while (!timers_.empty() && timers_.begin()->first.first <= now) {
        std::shared_ptr<Task> task = pop_first();
        (*task)();
        drain();
    }
    // Awake anyway: a repeating timer due within its slack runs now. Each is
    // looked for afresh, since a task may add or cancel timers.
    for (;;) {
        auto it = timers_.begin();
        while (it != timers_.end() && (it->second.period == 0 || it->first.first - slack(it->second) > now)) ++it;
        if (it == timers_.end()) return;
        std::shared_ptr<Task> task = pop(it);
        (*task)();
        drain();
    }
}

void EventLoop::advance_to(std::int64_t targetMs, const std::function<bool()>& stop) {
    auto* vclock = static_cast<VirtualClock*>(clock_.get());
    drain();
    while (!stop()) {
        if (timers_.empty() || timers_.begin()->first.first > targetMs) break;
        auto it = timers_.begin();
        if (it->first.first > vclock->now_ms()) vclock->set(it->first.first);
        ++turn_;
        std::shared_ptr<Task> task = pop_first();
        (*task)();
        drain();
    }
    if (!stop() && vclock->now_ms() < targetMs) vclock->set(targetMs);
}

void EventLoop::wait_and_dispatch(std::int64_t untilMs) {
    if (!prepare_.empty()) {
        auto hooks = prepare_;
        for (auto& [id, hook] : hooks) hook();
    }
    std::int64_t deadline = untilMs;
    if (!timers_.empty()) {
        std::int64_t next = next_wake();
        if (deadline < 0 || next < deadline) deadline = next;
    }
    int timeout = -1;
    if (deadline >= 0) {
        std::int64_t left = deadline - clock_->now_ms();
        timeout = left <= 0 ? 0 : int(left > INT32_MAX ? INT32_MAX : left);
    }
    // A wait from inside a handler (a nested loop) has its own list.
    std::vector<pollfd> nested;
    std::vector<pollfd>& pfds = waiting_ ? nested : pollFds_;
    struct Waiting {
        bool& flag;
        bool was;
        ~Waiting() { flag = was; }
    } waiting{waiting_, waiting_};
    waiting_ = true;
    pfds.clear();
    pfds.push_back({wakeFd_, POLLIN, 0});
    for (const Watch& w : fds_) pfds.push_back({w.fd, w.events, 0});
    int n = poll(pfds.data(), pfds.size(), queue_.empty() ? timeout : 0);
    ++turn_;
    if (n > 0) {
        if (pfds[0].revents & POLLIN) {
            std::uint64_t v;
            while (read(wakeFd_, &v, sizeof v) > 0) {}
        }
        // Copy the handlers: one may unwatch a descriptor.
        auto handlers = fds_;
        for (std::size_t i = 1; i < pfds.size(); ++i)
            if (pfds[i].revents & (handlers[i - 1].events | POLLHUP | POLLERR)) handlers[i - 1].task();
    }
    drain();
    run_due_timers();
}

void EventLoop::wake() {
    if (wakeFd_ < 0) return;
    std::uint64_t one = 1;
    ssize_t r = write(wakeFd_, &one, sizeof one);
    (void)r;
}

}  // namespace osp::rt
