// SPDX-License-Identifier: MIT
#include "display/window/WindowWhenShown.h"

#include <malloc.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>

namespace osp::rt {

namespace {

void drain(int fd) {
    std::uint64_t v;
    while (fd >= 0 && read(fd, &v, sizeof v) > 0) {}
}

// The window's input as it comes, but its visibility through tell().
class Relay final : public InputSink {
public:
    Relay(InputSink& to, std::function<void(bool)> visibility) : to_(to), visibility_(std::move(visibility)) {}
    void key(const KeyInput& k) override { to_.key(k); }
    void tap(int x, int y) override { to_.tap(x, y); }
    void scroll(int x, int y, int dy) override { to_.scroll(x, y, dy); }
    void close() override { to_.close(); }
    void visibility(bool visible) override { visibility_(visible); }

private:
    InputSink& to_;
    std::function<void(bool)> visibility_;
};

}  // namespace

std::unique_ptr<Display> make_window_display_when_shown(const WindowOptions& options, std::string* why) {
    if (!WindowModule::server_named(why)) return nullptr;
    return WindowWhenShown::make(options, WindowModule::default_path(), why);
}

std::unique_ptr<WindowWhenShown> WindowWhenShown::make(const WindowOptions& options, std::string modulePath,
                                                       std::string* why) {
    std::unique_ptr<WindowWhenShown> d(new WindowWhenShown(options, std::move(modulePath)));
    d->epoll_ = epoll_create1(EPOLL_CLOEXEC);
    d->wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = d->wake_;
    if (d->epoll_ < 0 || d->wake_ < 0 || epoll_ctl(d->epoll_, EPOLL_CTL_ADD, d->wake_, &ev) != 0) {
        if (why) *why = "cannot make the descriptors to wait on";
        return nullptr;
    }
    return d;
}

WindowWhenShown::~WindowWhenShown() {
    window_.reset();
    // The process is ending: unloading gains nothing now, and a window lost
    // under us left SDL in the middle of things. SDL keeps a few bytes past
    // SDL_Quit (78 with 2.26): loaded, they stay reachable.
    if (module_) module_->keep_loaded();
    module_.reset();
    for (int fd : {poll_, wake_, epoll_})
        if (fd >= 0) close(fd);
}

void WindowWhenShown::wake() {
    std::uint64_t one = 1;
    ssize_t r = write(wake_, &one, sizeof one);
    (void)r;
}

void WindowWhenShown::watch_window(bool watch) {
    for (int fd : watched_) epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    watched_.clear();
    if (poll_ >= 0) close(poll_);
    poll_ = -1;
    if (!watch || !window_) return;
    watched_ = window_->fds();
    const int every = window_->poll_interval_ms();
    if (every >= 0) {
        // Nothing of the window's to wait on: asked at its own pace.
        poll_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        const timespec step{every / 1000, long(every % 1000) * 1000000L};
        const itimerspec pace{step, step};
        if (poll_ >= 0 && timerfd_settime(poll_, 0, &pace, nullptr) == 0) watched_.push_back(poll_);
    }
    for (int fd : watched_) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
    }
}

bool WindowWhenShown::open(std::string* why) {
    if (!lingering_) lingering_.emplace();
    if (!module_) module_ = WindowModule::load(modulePath_, why);
    if (!module_) return false;
    window_ = module_->open(options_, why);
    if (!window_) {
        module_.reset();
        return false;
    }
    ++made_;
    window_->set_close_hides(closeHides_);
    watch_window(true);
    tellShown_ = true;
    return true;
}

void WindowWhenShown::let_go() {
    options_.place = module_->place(*window_);
    watch_window(false);
    window_.reset();          // SDL quits with it
    module_.reset();          // and the module, SDL and the libraries it brought are unloaded
    lingering_->hand_back();  // but some cannot be
    malloc_trim(0);
}

void WindowWhenShown::set_shown(bool shown) {
    if (failed_ || display_lost()) return;
    if (shown && !window_) {
        std::string why;
        if (!open(&why)) {
            std::fprintf(stderr, "cannot open the window: %s\n", why.c_str());
            // Kept in the tray, it may be asked again; else nothing could show it.
            failed_ = !closeHides_;
        }
    } else if (window_) {
        // Put away, the window says so in its process(), where it is let go.
        window_->set_shown(shown);
    }
    wake();
}

void WindowWhenShown::set_close_hides(bool hides) {
    closeHides_ = hides;
    if (window_) window_->set_close_hides(hides);
}

void WindowWhenShown::tell(InputSink& sink, bool visible) {
    if (visible == told_) return;
    told_ = visible;
    sink.visibility(visible);
}

void WindowWhenShown::process(InputSink& sink) {
    drain(wake_);
    drain(poll_);
    if (failed_) {
        failed_ = false;
        set_display_lost(true);
        sink.close();
        return;
    }
    if (!window_) {
        // Put away before it was ever made (a start in the tray).
        tell(sink, false);
        return;
    }
    if (tellShown_) {
        tellShown_ = false;
        tell(sink, true);
    }
    Relay relay(sink, [this, &sink](bool visible) { tell(sink, visible); });
    window_->process(relay);
    if (!window_ || display_lost()) return;
    if (module_->put_away(*window_)) {
        tell(sink, false);
        let_go();
    }
}

void WindowWhenShown::present(const ComposedFrame& frame) {
    if (window_) window_->present(frame);
}

void WindowWhenShown::input_waited(InputSink& sink) {
    if (!window_) return;
    Relay relay(sink, [this, &sink](bool visible) { tell(sink, visible); });
    window_->input_waited(relay);
}

}  // namespace osp::rt
