// SPDX-License-Identifier: MIT
#include "services/bus/SessionBus.h"

#include "loop/EventLoop.h"
#include "base/Translate.h"

#include <systemd/sd-bus.h>

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace osp::rt {

namespace {

// The monotonic clock, because sd_bus_get_timeout gives its deadlines on it; a changed wall clock
// does not move them.
std::uint64_t now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000000u + std::uint64_t(ts.tv_nsec) / 1000u;
}

// DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus, as every client does.
int connect_user(sd_bus** bus) { return sd_bus_open_user_with_description(bus, "osp"); }

// What is still queued (a last CloseNotification) gets kCloseMs to go out,
// never more: a bus that stopped reading must not hold up our exit.
void close_soon(sd_bus* bus) {
    const std::uint64_t until = now_us() + std::uint64_t(SessionBus::kCloseMs) * 1000u;
    std::uint64_t n = 0;
    // Processing writes out what the socket takes; when it has nothing to do, the wait sleeps for
    // at most the time left. An error or the deadline leaves the loop, and the connection is
    // closed with whatever is still queued.
    while (sd_bus_get_n_queued_write(bus, &n) >= 0 && n > 0) {
        const std::uint64_t now = now_us();
        if (now >= until) break;
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0) break;
        if (r == 0 && sd_bus_wait(bus, until - now) < 0) break;
    }
    sd_bus_close_unref(bus);
}

}  // namespace

std::shared_ptr<SessionBus> SessionBus::open(const std::string& program, std::string* why) {
    sd_bus* bus = nullptr;
    int r = connect_user(&bus);
    if (r < 0) {
        if (why) {
            // Nothing to connect to is said plainly; the errno only where it tells more.
            const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
            const char* runtime = std::getenv("XDG_RUNTIME_DIR");
            // With neither variable set there is no address to name. Once this case is taken out,
            // the next one can rely on runtime being set whenever address is null.
            if (r == -ENOMEDIUM || ((r == -ENOENT || r == -ECONNREFUSED) && !address && !runtime))
                *why = tr("no session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
            else if (r == -ENOENT || r == -ECONNREFUSED)
                *why = format_text(tr("no session bus at %s"),
                                   address ? address : (std::string("unix:path=") + runtime + "/bus").c_str());
            else
                *why = format_text(tr("cannot connect to the session bus: %s"), std::strerror(-r));
        }
        return nullptr;
    }
    return std::shared_ptr<SessionBus>(new SessionBus(bus, program, true));
}

std::shared_ptr<SessionBus> SessionBus::adopt(sd_bus* bus, const std::string& program) {
    return std::shared_ptr<SessionBus>(new SessionBus(bus, program, false));
}

SessionBus::~SessionBus() {
    // Off the loop first, while the descriptor is still open. After a loss without a reconnection
    // bus_ is null and nothing is left to close.
    detach();
    if (bus_) close_soon(bus_);
}

std::uint64_t SessionBus::queued() const {
    std::uint64_t n = 0;
    // No connection or a failed query counts as an empty queue, so neither holds reading back.
    if (bus_ && sd_bus_get_n_queued_write(bus_, &n) < 0) n = 0;
    return n;
}

std::uint64_t SessionBus::on_change(std::function<void(bool up)> listener) {
    listeners_.emplace(nextListener_, std::move(listener));
    return nextListener_++;
}

void SessionBus::remove_listener(std::uint64_t id) { listeners_.erase(id); }

void SessionBus::tell(bool up) {
    // A listener may remove itself (or another) while told.
    std::vector<std::uint64_t> ids;
    // The ids are copied because erasing an entry would invalidate the iterator of a walk over the
    // listeners. Each is looked up again before its call, so one removed meanwhile is skipped, and
    // one added meanwhile is not told of this change.
    for (const auto& entry : listeners_) ids.push_back(entry.first);
    for (std::uint64_t id : ids)
        if (auto it = listeners_.find(id); it != listeners_.end()) it->second(up);
}

void SessionBus::attach(EventLoop& loop) {
    // Attaching to the same loop again changes nothing; another loop takes the connection over
    // from the old one.
    if (loop_ == &loop) return;
    detach();
    loop_ = &loop;
    upSince_ = loop.now_ms();
    watch();
}

void SessionBus::detach() {
    if (!loop_) return;
    // Both this and cancelling the retry need loop_, so it is cleared last.
    unwatch();
    if (retryTimer_) loop_->cancel_timer(retryTimer_);
    retryTimer_ = 0;
    loop_ = nullptr;
}

void SessionBus::watch() {
    if (!bus_ || !loop_) return;
    fd_ = sd_bus_get_fd(bus_);
    // Only a starting value: what sd-bus waits for changes with its state, so prepare() sets the
    // events and the timer anew on each pass of the loop.
    events_ = POLLIN;
    loop_->watch_fd(
        fd_, [this] { process(); }, events_);
    prepareHook_ = loop_->add_prepare([this] { prepare(); });
}

void SessionBus::unwatch() {
    // A negative fd_ means nothing is watched, which makes a second call harmless, as when
    // detach() follows a loss.
    if (!loop_ || fd_ < 0) return;
    loop_->unwatch_fd(fd_);
    loop_->remove_prepare(prepareHook_);
    if (timer_) loop_->cancel_timer(timer_);
    fd_ = -1;
    timer_ = 0;
    timerAt_ = -1;
}

void SessionBus::process() {
    // One message per call: run until sd-bus has nothing left to do now, or
    // until too many replies wait to go out to read another call.
    while (bus_) {
        // A positive result means something was done and more may be waiting, 0 that nothing is
        // left for now, and a negative one ends the connection.
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) {
            lost(r);
            return;
        }
        if (r == 0 || queued() > kMostQueued) break;
    }
}

void SessionBus::prepare() {
    if (!bus_ || !loop_) return;
    // Work queued since the last pass (replies read while sending, say)
    // must not wait for the descriptor.
    int events = sd_bus_get_events(bus_);
    if (events < 0) {
        lost(events);
        return;
    }
    // Held back: only writing wakes us until the queue is short again.
    const bool held = queued() > kMostQueued;
    // Without this the loop would keep waking for calls that are not to be read yet. The timer is
    // left out below for the same reason: it runs process(), which could read another one.
    if (held) events &= ~POLLIN;
    if (short(events) != events_) {
        events_ = short(events);
        loop_->set_fd_events(fd_, events_);
    }
    std::uint64_t usec = UINT64_MAX;
    std::int64_t at = -1;
    if (!held && sd_bus_get_timeout(bus_, &usec) > 0 && usec != UINT64_MAX) {
        const std::uint64_t now = now_us();
        // Rounded up to whole milliseconds, so the timer does not fire before sd-bus is due: 1 us
        // left gives 1 ms, 1500 us gives 2 ms. A deadline already past gives 0.
        const std::int64_t leftMs = usec <= now ? 0 : std::int64_t((usec - now + 999) / 1000);
        at = loop_->now_ms() + leftMs;
    }
    // Nothing to do when no timer is wanted and none is set, or when the one set for this very
    // time is still pending.
    if (at == timerAt_ && (at < 0 || loop_->timer_pending(timer_))) return;
    if (timer_) loop_->cancel_timer(timer_);
    timer_ = 0;
    timerAt_ = at;
    if (at >= 0)
        timer_ = loop_->add_timer(
            at,
            [this] {
                // Cleared before processing, since this timer is spent: a loss in process() must
                // not cancel it, and the next prepare() must set a new one.
                timer_ = 0;
                timerAt_ = -1;
                process();
            },
            false);
}

void SessionBus::lost(int error) {
    std::fprintf(stderr, "%s: the session bus connection broke (%s); %s\n", program_.c_str(), std::strerror(-error),
                 reopen_ ? "tray icon and notifications wait for it to come back" : "tray icon and notifications stop");
    // The order matters: the descriptor leaves the loop before it is closed, bus_ is null by the
    // time listeners are told, and the old connection is released only after they have had the
    // chance to let go of what they hold on it.
    unwatch();
    sd_bus* old = bus_;
    bus_ = nullptr;
    tell(false);
    sd_bus_close_unref(old);
    if (!reopen_ || !loop_) return;
    // A connection that lasted starts the back-off over.
    if (loop_->now_ms() - upSince_ >= 2 * kLastRetryMs) retryMs_ = kFirstRetryMs;
    retryTimer_ = loop_->add_timer(
        loop_->now_ms() + retryMs_, [this] { retry(); }, false);
}

void SessionBus::retry() {
    retryTimer_ = 0;
    sd_bus* bus = nullptr;
    if (connect_user(&bus) < 0) {
        // Each failure doubles the wait up to kLastRetryMs: with a first wait of F, the next ones
        // are 2F, 4F and so on.
        retryMs_ = std::min(retryMs_ * 2, kLastRetryMs);
        retryTimer_ = loop_->add_timer(
            loop_->now_ms() + retryMs_, [this] { retry(); }, false);
        return;
    }
    // Doubled after a success too, so a connection that soon breaks again waits longer next time;
    // lost() resets the wait once one has lasted.
    retryMs_ = std::min(retryMs_ * 2, kLastRetryMs);
    bus_ = bus;
    upSince_ = loop_->now_ms();
    watch();
    std::fprintf(stderr, "%s: connected to the session bus again\n", program_.c_str());
    // Told last, when bus_ is set and watched, so a listener can use the new connection at once.
    tell(true);
}

}  // namespace osp::rt

namespace osp::rt {

// ServicesUnavailable.cpp defines this same function for builds without sd-bus, so a program links
// one of the two.
std::shared_ptr<SessionBus> open_session_bus(const std::string& program, std::string* why) {
    return SessionBus::open(program, why);
}

}  // namespace osp::rt
