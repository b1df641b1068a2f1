#include "lifecycle/Host.h"
#include "base/Translate.h"

#include "controls/Layout.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <poll.h>

using namespace Osp::Ui;
using namespace Osp::Ui::Controls;

namespace osp::rt {

namespace {
Host* g_current = nullptr;

std::unique_ptr<Clock> make_clock(bool virtualClock) {
    if (virtualClock) return std::make_unique<VirtualClock>();
    return std::make_unique<RealClock>();
}

// The application's view of the charge, as BatteryLevel.
int level_class(int level) {
    if (level >= 100) return Osp::System::BATTERY_FULL;
    if (level >= 25) return Osp::System::BATTERY_HIGH;
    if (level >= 5) return Osp::System::BATTERY_LOW;
    if (level >= 1) return Osp::System::BATTERY_CRITICAL;
    return Osp::System::BATTERY_EMPTY;
}

} // namespace

SimulatedBattery& DeviceConfig::use_simulated_battery(int level, bool charging) {
    auto sim = std::make_unique<SimulatedBattery>(level, charging);
    simulated = sim.get();
    battery = std::move(sim);
    return *simulated;
}

Host* Host::current() { return g_current; }

Host::Host(DeviceConfig config)
    : display_(std::move(config.display)),
      battery_(std::move(config.battery)),
      simulated_(config.simulated),
      memory_(std::move(config.memory)),
      pictures_(std::move(config.resDir)),
      loop_(make_clock(config.virtualClock)),
      store_(config.dataDir),
      registry_(Access::make_registry(&store_)),
      frame_(new Frame()),
      appFrame_(Access::make_app_frame(frame_)) {
    // Every refresh frees one decoded picture (half a megabyte) and makes the
    // next. Left to its defaults malloc hands that memory back to the kernel
    // and faults it in again each time; keep such blocks in the heap instead.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 16 << 20);
    g_current = this;
    Dispatcher::set_current(this);
    ControlHost::set_current_host(this);
    loop_.after_batch = [this] { compose_if_wanted(); };

    battery_->changed = [this] {
        battery_stale();
        loop_.post([this] { battery_maybe_changed(); });
    };
    if (battery_->fd() >= 0)
        loop_.watch_fd(battery_->fd(), [this] {
            battery_->on_readable();
            battery_stale();
            battery_maybe_changed();
        });
    batteryPoll_ = loop_.add_repeating(battery_->poll_interval_ms(), [this] {
        battery_->on_poll();
        battery_stale();
        battery_maybe_changed();
    });
    if (memory_)
        loop_.watch_fd(memory_->fd(), [this] {
            if (memory_->take()) memory_low();
        }, memory_->poll_events());
    for (int fd : display_->fds()) loop_.watch_fd(fd, [this] { display_events(); });
    // Only for a backend that has nothing to wait on.
    displayPoll_ = loop_.add_repeating(display_->poll_interval_ms(), [this] { display_events(); });

    // What the battery says at start, so that the first change is heard.
    const BatterySnapshot& b = battery();
    if (b.chargingOk) lastCharging_ = b.charging;
    if (b.levelOk) lastLevelClass_ = level_class(b.level);

    tray_ = config.tray;
    power_ = std::move(config.power);
    if (!config.services.empty()) {
        services_ = std::make_unique<ServiceLink>(*this, std::move(config.services));
        services_->start();
    }
}

Host::~Host() {
    stop_services();
    if (app_) end_app();
    terminating_ = true;
    chargingListener_ = {};
    loop_.cancel_timer(batteryPoll_);
    loop_.cancel_timer(displayPoll_);
    loop_.cancel_timer(noticeTimer_);
    if (memory_) loop_.unwatch_fd(memory_->fd());
    battery_->changed = nullptr;
    if (battery_->fd() >= 0) loop_.unwatch_fd(battery_->fd());
    for (int fd : display_->fds()) loop_.unwatch_fd(fd);
    dispose_tree(frame_);
    frame_ = nullptr;
    flush_graveyard();
    loop_.drain();
    loop_.after_batch = nullptr;
    delete appFrame_;
    delete registry_;
    ControlHost::set_current_host(nullptr);
    Dispatcher::set_current(nullptr);
    g_current = nullptr;
}

void Host::adopt(Osp::App::Application* app) {
    app_ = app;
    Access::impl(*app)->rt = this;
}

void Host::end_app() {
    terminating_ = true;
    if (!app_) return;
    {
        Dispatch d(*this);
        app_->OnAppTerminating(*registry_, false);
    }
    chargingListener_ = {};
    // Events still queued are dropped; their argument lists are freed.
    loop_.drain();
    delete app_;
    app_ = nullptr;
}

void Host::dispatch(const std::function<void()>& call) {
    Dispatch d(*this);
    call();
}

Host::Dispatch::~Dispatch() {
    if (--rt_.dispatchDepth_ == 0) rt_.flush_graveyard();
}

void Host::dispose_later(Control* control) {
    graveyard_.push_back(control);
    if (dispatchDepth_ == 0) flush_graveyard();
}

void Host::flush_graveyard() {
    while (!graveyard_.empty()) {
        Control* c = graveyard_.back();
        graveyard_.pop_back();
        dispose_tree(c);
    }
}

Form* Host::current_form() const {
    return frame_ ? Access::impl_as<FrameImpl>(*frame_)->current : nullptr;
}

// One reading a turn of the loop: the poll, the application and the frame
// that one wake runs share it.
const BatterySnapshot& Host::battery() const {
    if (!snapshotValid_ || snapshotTurn_ != loop_.turn()) {
        // A failed reading leaves the value as the last good one had it.
        snapshot_.levelOk = battery_->level(snapshot_.level);
        snapshot_.chargingOk = battery_->charging(snapshot_.charging);
        snapshotTurn_ = loop_.turn();
        snapshotValid_ = true;
        if (services_) services_->reading_taken();
    }
    return snapshot_;
}

void Host::compose_if_wanted() {
    if (!redrawWanted_ || terminating_ || !visible_ || !display_->watched()) return;
    redrawWanted_ = false;
    const BatterySnapshot& b = battery();
    // A simulated battery says so beside its level, so that nobody takes it
    // for the machine's.
    const std::string made = battery_->simulated() ? std::string(tr("simulated")) + "  " : "";
    composer_.indicatorRight = b.levelOk ? made + std::to_string(std::clamp(b.level, 0, 100)) + " %" +
                                               (b.chargingOk && b.charging ? " \xE2\x9A\xA1" : "")
                                         : "";
    std::int64_t minutes = loop_.now_ms() / 60000;
    if (!loop_.clock().is_virtual()) {
        time_t t = time(nullptr);
        struct tm tmv{};
        localtime_r(&t, &tmv);
        minutes = tmv.tm_hour * 60 + tmv.tm_min;
    }
    char clock[16];
    snprintf(clock, sizeof clock, "%02d:%02d", int(minutes / 60 % 24), int(minutes % 60));
    composer_.indicatorLeft = clock;
    composer_.notice = notice_;
    composer_.draw_also_at(display_->drawn_scale());
    composer_.compose(*this, current_form());
    // A frame like the one shown is not sent again; a changed one goes with
    // the rows it changed, so no display compares frames itself.
    if (!composer_.changed_rows().empty())
        display_->present({composer_.screen(), composer_.drawn(), composer_.model(), composer_.changed_rows()});
}

void Host::battery_maybe_changed() {
    if (terminating_) return;
    const BatterySnapshot b = battery();
    if (b.chargingOk && b.charging != lastCharging_) {
        lastCharging_ = b.charging;
        request_redraw();
        if (chargingListener_.alive()) {
            Dispatch d(*this);
            chargingListener_.listener->OnChargingStateChanged(b.charging);
        }
    }
    if (b.levelOk) {
        int cls = level_class(b.level);
        if (cls != lastLevelClass_) {
            lastLevelClass_ = cls;
            if (app_ && !terminating_) {
                Dispatch d(*this);
                app_->OnBatteryLevelChanged(Osp::System::BatteryLevel(cls));
            }
        }
        request_redraw();
    }
}

void Host::press_softkey(int index) {
    loop_.post([this, index] {
        Form* form = current_form();
        if (terminating_ || !form) return;
        Access::impl_as<FormImpl>(*form)->press_softkey(index, *this);
    });
}

void Host::tap(int x, int y) {
    loop_.post([this, x, y] {
        Form* form = current_form();
        if (terminating_ || !form) return;
        auto* fi = Access::impl_as<FormImpl>(*form);
        if (fi->has_softkey_bar() && layout::softkey_bar().contains(x, y)) {
            for (int i = 0; i < SOFTKEY_COUNT; ++i)
                if (layout::softkey(i).contains(x, y)) press_softkey(i);
            return;
        }
        // The control under the tap answers it.
        if (Control* hit = Composer::child_at(*form, x, y)) Access::impl(*hit)->tap(composer_.screen_rect_of(*hit), y, *this);
    });
}

void Host::scroll(int x, int y, int dy) {
    loop_.post([this, x, y, dy] {
        Form* form = current_form();
        if (terminating_ || !form) return;
        Control* hit = Composer::child_at(*form, x, y);
        if (!hit || Access::impl(*hit)->kind != Kind::List) return;
        auto* list = Access::impl_as<ListImpl>(*hit);
        if (list->scroll_by(dy)) mark(*list);
    });
}

void Host::display_events() {
    display_->process(*this);
    if (display_->drawn_scale() != composer_.drawn_scale()) request_redraw();
}

void Host::visibility(bool visible) {
    if (visible == visible_) return;
    if (visible) redrawWanted_ = true;
    visible_ = visible;
    // A screen nobody can see sends the application to the background, as a
    // phone does when another application covers it. Told at once: a display
    // may be about to stop the process.
    if (!app_ || terminating_) return;
    Dispatch d(*this);
    visible ? app_->OnForeground() : app_->OnBackground();
}

void Host::memory_low() {
    loop_.post([this] {
        if (!app_ || terminating_) return;
        Dispatch d(*this);
        app_->OnLowMemory();
    });
}

void Host::show_notice(std::string text) {
    notice_ = std::move(text);
    if (noticeTimer_ != 0) loop_.cancel_timer(noticeTimer_);
    // The runtime's own timer: not among the application's in the description.
    noticeTimer_ = loop_.add_timer(
        loop_.now_ms() + kNoticeMs,
        [this] {
            notice_.clear();
            noticeTimer_ = 0;
            request_redraw();
        },
        false);
    request_redraw();
}

} // namespace osp::rt
