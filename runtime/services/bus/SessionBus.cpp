#include "services/bus/SessionBus.h"

#include "loop/EventLoop.h"
#include "base/Translate.h"

#include <systemd/sd-bus.h>

#include <poll.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace osp::rt {

std::shared_ptr<SessionBus> SessionBus::open(const std::string& program, std::string* why) {
    sd_bus* bus = nullptr;
    // DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus, as every client does.
    int r = sd_bus_open_user_with_description(&bus, "osp");
    if (r < 0) {
        if (why) {
            // Nothing to connect to is said plainly; the errno only where it tells more.
            const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
            const char* runtime = std::getenv("XDG_RUNTIME_DIR");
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
    return std::shared_ptr<SessionBus>(new SessionBus(bus, program));
}

SessionBus::~SessionBus() {
    detach();
    if (bus_) sd_bus_flush_close_unref(bus_);
}

void SessionBus::attach(EventLoop& loop) {
    if (loop_ == &loop || !bus_) return;
    detach();
    loop_ = &loop;
    fd_ = sd_bus_get_fd(bus_);
    events_ = POLLIN;
    loop.watch_fd(fd_, [this] { process(); }, events_);
    prepareHook_ = loop.add_prepare([this] { prepare(); });
}

void SessionBus::detach() {
    if (!loop_) return;
    loop_->unwatch_fd(fd_);
    loop_->remove_prepare(prepareHook_);
    if (timer_) loop_->cancel_timer(timer_);
    timer_ = 0;
    timerAt_ = -1;
    loop_ = nullptr;
}

void SessionBus::process() {
    if (!bus_) return;
    // One message per call: run until sd-bus has nothing left to do now.
    for (;;) {
        int r = sd_bus_process(bus_, nullptr);
        if (r < 0) {
            lost(r);
            return;
        }
        if (r == 0) break;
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
    if (short(events) != events_) {
        events_ = short(events);
        loop_->set_fd_events(fd_, events_);
    }
    std::uint64_t usec = UINT64_MAX;
    std::int64_t at = -1;
    if (sd_bus_get_timeout(bus_, &usec) > 0 && usec != UINT64_MAX) {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const std::uint64_t now = std::uint64_t(ts.tv_sec) * 1000000u + std::uint64_t(ts.tv_nsec) / 1000u;
        const std::int64_t leftMs = usec <= now ? 0 : std::int64_t((usec - now + 999) / 1000);
        at = loop_->now_ms() + leftMs;
    }
    if (at == timerAt_ && (at < 0 || loop_->timer_pending(timer_))) return;
    if (timer_) loop_->cancel_timer(timer_);
    timer_ = 0;
    timerAt_ = at;
    if (at >= 0)
        timer_ = loop_->add_timer(at, [this] { timer_ = 0; timerAt_ = -1; process(); }, false);
}

void SessionBus::lost(int error) {
    std::fprintf(stderr, "%s: the session bus connection broke (%s); tray icon and notifications stop\n",
                 program_.c_str(), std::strerror(-error));
    detach();
    sd_bus_flush_close_unref(bus_);
    bus_ = nullptr;
}

} // namespace osp::rt

namespace osp::rt {

std::shared_ptr<SessionBus> open_session_bus(const std::string& program, std::string* why) {
    return SessionBus::open(program, why);
}

} // namespace osp::rt
