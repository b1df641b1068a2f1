// SPDX-License-Identifier: MIT
#include "loop/EventLoop.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace osp::rt {

namespace {

std::uint32_t epoll_events(short events) {
    return (events & POLLIN ? EPOLLIN : 0u) | (events & POLLPRI ? EPOLLPRI : 0u) | (events & POLLOUT ? EPOLLOUT : 0u);
}

short poll_events(std::uint32_t events) {
    return short((events & EPOLLIN ? POLLIN : 0) | (events & EPOLLPRI ? POLLPRI : 0) |
                 (events & EPOLLOUT ? POLLOUT : 0) | (events & EPOLLERR ? POLLERR : 0) |
                 (events & EPOLLHUP ? POLLHUP : 0));
}

int epoll_set(int epollFd, int op, int fd, short events) {
    epoll_event e{};
    e.events = epoll_events(events);
    e.data.fd = fd;
    return epoll_ctl(epollFd, op, fd, &e);
}

}  // namespace

EventLoop::EventLoop(std::unique_ptr<Clock> clock) : clock_(std::move(clock)) {
    timers_.reserve(16);
    slots_.reserve(16);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    if (epollFd_ >= 0 && wakeFd_ >= 0 && epoll_set(epollFd_, EPOLL_CTL_ADD, wakeFd_, POLLIN) != 0) {
        close(epollFd_);
        epollFd_ = -1;
    }
}

EventLoop::~EventLoop() {
    if (epollFd_ >= 0) close(epollFd_);
    if (wakeFd_ >= 0) close(wakeFd_);
}

void EventLoop::post(Task task) { queue_.push_back(std::move(task)); }

void EventLoop::insert_timer(TimerEntry entry) {
    auto at = std::upper_bound(timers_.begin(), timers_.end(), entry, [](const TimerEntry& a, const TimerEntry& b) {
        return a.deadline != b.deadline ? a.deadline < b.deadline : a.id < b.id;
    });
    timers_.insert(at, entry);
}

EventLoop::TimerId EventLoop::add(std::int64_t deadlineMs, TimerSlot slot) {
    std::uint32_t index;
    if (freeSlots_.empty()) {
        index = std::uint32_t(slots_.size());
        slots_.push_back(std::move(slot));
    } else {
        index = freeSlots_.back();
        freeSlots_.pop_back();
        slots_[index] = std::move(slot);
    }
    TimerId id = ++seq_;
    insert_timer(TimerEntry{deadlineMs, id, index});
    return id;
}

void EventLoop::release(std::uint32_t slot) {
    slots_[slot] = TimerSlot{};
    freeSlots_.push_back(slot);
}

EventLoop::TimerId EventLoop::add_timer(std::int64_t deadlineMs, Task task, bool visible) {
    return add(deadlineMs, TimerSlot{std::move(task), nullptr, visible, 0});
}

EventLoop::TimerId EventLoop::add_repeating(std::int64_t periodMs, Task task) {
    if (periodMs <= 0) return 0;
    return add(now_ms() + periodMs, TimerSlot{nullptr, std::make_shared<Task>(std::move(task)), false, periodMs});
}

EventLoop::Due EventLoop::pop(std::size_t index) {
    TimerEntry entry = timers_[index];
    timers_.erase(timers_.begin() + std::ptrdiff_t(index));
    TimerSlot& slot = slots_[entry.slot];
    if (slot.period > 0) {
        Due due{nullptr, slot.shared};
        entry.deadline = now_ms() + slot.period;
        insert_timer(entry);
        return due;
    }
    Due due{std::move(slot.task), nullptr};
    release(entry.slot);
    return due;
}

bool EventLoop::timer_pending(TimerId id) const {
    return std::any_of(timers_.begin(), timers_.end(), [id](const TimerEntry& t) { return t.id == id; });
}

void EventLoop::cancel_timer(TimerId id) {
    auto it = std::find_if(timers_.begin(), timers_.end(), [id](const TimerEntry& t) { return t.id == id; });
    if (it == timers_.end()) return;
    release(it->slot);
    timers_.erase(it);
}

std::vector<std::int64_t> EventLoop::visible_deadlines() const {
    std::vector<std::int64_t> out;
    for (const TimerEntry& t : timers_)
        if (slots_[t.slot].visible) out.push_back(t.deadline);
    return out;
}

void EventLoop::watch_fd(int fd, Task onReady, short events) {
    if (fd < 0) return;
    bool first = std::none_of(fds_.begin(), fds_.end(), [fd](const Watch& w) { return w.fd == fd; });
    fds_.push_back({fd, std::make_shared<Task>(std::move(onReady)), events, ++seq_, false});
    register_fd(fd, first);
}

void EventLoop::set_fd_events(int fd, short events) {
    bool changed = false;
    for (Watch& w : fds_)
        if (w.fd == fd) {
            changed = changed || w.events != events;
            w.events = events;
        }
    if (changed) register_fd(fd, false);
}

void EventLoop::unwatch_fd(int fd) {
    auto it = std::find_if(fds_.begin(), fds_.end(), [fd](const Watch& w) { return w.fd == fd; });
    if (it == fds_.end()) return;
    const bool unpollable = it->unpollable;
    fds_.erase(it);
    if (std::any_of(fds_.begin(), fds_.end(), [fd](const Watch& w) { return w.fd == fd; }))
        register_fd(fd, false);
    else if (!unpollable)
        epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);  // fails harmlessly once fd was closed
}

// A descriptor epoll refuses (a regular file, /dev/null: no wait to queue
// on) is polled instead, on the rare turns that have one, so that it
// answers as poll(2) would. A number still in the set after its file was
// closed without an unwatch, and opened again, is set afresh.
void EventLoop::register_fd(int fd, bool added) {
    short events = 0;
    bool unpollable = epollFd_ < 0;
    for (const Watch& w : fds_)
        if (w.fd == fd) {
            events = short(events | w.events);
            unpollable = unpollable || (!added && w.unpollable);
        }
    if (!unpollable) {
        int op = added ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
        if (epoll_set(epollFd_, op, fd, events) == 0) return;
        if (errno == EEXIST || errno == ENOENT) {
            op = op == EPOLL_CTL_ADD ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
            if (epoll_set(epollFd_, op, fd, events) == 0) return;
        }
        unpollable = true;
    }
    for (Watch& w : fds_)
        if (w.fd == fd) w.unpollable = unpollable;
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
std::int64_t EventLoop::slack(const TimerEntry& entry) const { return slots_[entry.slot].period / 10; }

// The latest deadline that can be waited for without any timer running
// later than it may.
std::int64_t EventLoop::next_wake() const {
    std::int64_t wake = -1, latest = INT64_MAX;
    for (const TimerEntry& t : timers_) {
        if (t.deadline > latest) break;
        wake = t.deadline;
        latest = std::min(latest, t.deadline + slack(t));
    }
    return wake;
}

void EventLoop::run_due_timers() {
    const std::int64_t now = clock_->now_ms();
    while (!timers_.empty() && timers_.front().deadline <= now) {
        pop(0)();
        drain();
    }
    // Awake anyway: a repeating timer due within its slack runs now. Each is
    // looked for afresh, since a task may add or cancel timers.
    for (;;) {
        auto it = std::find_if(timers_.begin(), timers_.end(), [this, now](const TimerEntry& t) {
            return slots_[t.slot].period > 0 && t.deadline - slack(t) <= now;
        });
        if (it == timers_.end()) return;
        pop(std::size_t(it - timers_.begin()))();
        drain();
    }
}

void EventLoop::advance_to(std::int64_t targetMs, const std::function<bool()>& stop) {
    auto* vclock = static_cast<VirtualClock*>(clock_.get());
    drain();
    while (!stop()) {
        if (timers_.empty() || timers_.front().deadline > targetMs) break;
        if (timers_.front().deadline > vclock->now_ms()) vclock->set(timers_.front().deadline);
        ++turn_;
        pop(0)();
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
    if (!queue_.empty()) timeout = 0;
    // What is ready: descriptors with poll's revents.
    constexpr int kBatch = 16;  // more come at the next turn
    epoll_event events[kBatch];
    std::vector<std::pair<int, short>> ready;
    auto take = [&](int n) {
        for (int i = 0; i < n; ++i) ready.emplace_back(int(events[i].data.fd), poll_events(events[i].events));
    };
    // Without a set (none could be made) everything is polled.
    const bool polled =
        epollFd_ < 0 || std::any_of(fds_.begin(), fds_.end(), [](const Watch& w) { return w.unpollable; });
    if (!polled) {
        take(epoll_wait(epollFd_, events, kBatch, timeout));
    } else {
        // The set is readable when one of its own is ready.
        std::vector<pollfd> pfds;
        pfds.push_back({epollFd_ >= 0 ? epollFd_ : wakeFd_, POLLIN, 0});
        for (const Watch& w : fds_) {
            if (!w.unpollable) continue;
            auto same = std::find_if(pfds.begin() + 1, pfds.end(), [&w](const pollfd& p) { return p.fd == w.fd; });
            if (same == pfds.end())
                pfds.push_back({w.fd, w.events, 0});
            else
                same->events = short(same->events | w.events);
        }
        if (poll(pfds.data(), pfds.size(), timeout) > 0) {
            if (pfds[0].revents && epollFd_ >= 0) {
                take(epoll_wait(epollFd_, events, kBatch, 0));
            } else if (pfds[0].revents) {
                ready.emplace_back(wakeFd_, pfds[0].revents);
            }
            for (std::size_t i = 1; i < pfds.size(); ++i)
                if (pfds[i].revents) ready.emplace_back(pfds[i].fd, pfds[i].revents);
        }
    }
    ++turn_;
    if (!ready.empty()) {
        // Which watches to run, taken before any runs: a task may unwatch
        // another (then it does not run) or watch a new one (from the next turn).
        std::vector<std::uint64_t> due;
        for (const auto& [fd, revents] : ready) {
            if (fd == wakeFd_) {
                std::uint64_t v;
                while (read(wakeFd_, &v, sizeof v) > 0) {}
                continue;
            }
            for (const Watch& w : fds_)
                if (w.fd == fd && (revents & (w.events | POLLHUP | POLLERR))) due.push_back(w.id);
        }
        for (std::uint64_t id : due) {
            auto it = std::find_if(fds_.begin(), fds_.end(), [id](const Watch& w) { return w.id == id; });
            if (it == fds_.end()) continue;
            std::shared_ptr<Task> task = it->task;
            (*task)();
        }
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
