// SPDX-License-Identifier: MIT
#include "lifecycle/Runtime.h"

#include <malloc.h>

namespace osp::rt {

namespace {

std::unique_ptr<Clock> make_clock(bool virtualClock) {
    if (virtualClock) return std::make_unique<VirtualClock>();
    return std::make_unique<RealClock>();
}

// The machine's own time left, as a phone's status bar gives it beside the
// level and in the words the tray's tooltip uses: from the power summary the
// services were last handed, and only when the battery reports one.
std::string indicator_time_left(const power::PowerTracker* tracker) {
    if (!tracker) return {};
    const power::PowerSummary& s = tracker->last();
    if (!s.present || !s.minutesLeft) return {};
    if (s.state == power::PowerState::Charging) return "  " + power::format_minutes(s.minutesLeft) + " until full";
    if (s.state == power::PowerState::Discharging) return "  " + power::format_minutes(s.minutesLeft) + " remaining";
    return {};
}

}  // namespace

SimulatedBattery& DeviceConfig::use_simulated_battery(int level, bool charging) {
    auto sim = std::make_unique<SimulatedBattery>(level, charging);
    simulated = sim.get();
    battery = std::move(sim);
    return *simulated;
}

Runtime::Runtime(DeviceConfig config)
    : battery_(std::move(config.battery)), simulated_(config.simulated), memory_(std::move(config.memory)),
      pictures_(std::move(config.resDir)), loop_(make_clock(config.virtualClock)), store_(config.dataDir) {
    // Every refresh frees one decoded picture (half a megabyte) and makes the
    // next. Left to its defaults malloc hands that memory back to the kernel
    // and faults it in again each time; keep such blocks in the heap instead.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 16 << 20);

    reading_ = std::make_unique<BatteryReading>(loop_, *battery_, [this] { battery_maybe_changed(); });
    auto* frame = new Osp::Ui::Controls::Frame();
    life_ = std::make_unique<ApplicationLife>(loop_, store_, frame);
    Screen::Battery battery{[this]() -> const BatterySnapshot& { return reading_->get(); },
                            battery_->simulated(),
                            simulated_,
                            [this] { return indicator_time_left(power_.get()); },
                            std::move(config.historyPicture),
                            std::move(config.historyHealth)};
    Screen::Events events{[this] { life_->terminate(); }, [this](bool visible) { life_->visibility(visible); }};
    screen_ = std::make_unique<Screen>(std::move(config.display), *life_, frame, std::move(battery), std::move(events));
    loop_.after_batch = [this] { screen_->compose_if_wanted(); };
    if (memory_)
        loop_.watch_fd(
            memory_->fd(),
            [this] {
                if (memory_->take()) life_->memory_low();
            },
            memory_->poll_events());

    // On the real clock the loop tells the pictures kept of their changes,
    // so an idle refresh's picture costs no system call.
    if (!loop_.clock().is_virtual()) {
        pictures_.set_watched(true);
        if (pictures_.watch_fd() >= 0) loop_.watch_fd(pictures_.watch_fd(), [this] { pictures_.on_watch_readable(); });
    }

    // What the battery says at start, so that the first change is heard.
    life_->battery_at_start(reading_->get());

    power_ = std::move(config.power);
    // The link also samples the time left for the indicator bar, services or none.
    if (!config.services.empty() || power_) {
        ServiceLink::Parts parts{loop_, *life_, *screen_, *reading_, power_.get(), config.tray};
        services_ = std::make_unique<ServiceLink>(parts, std::move(config.services));
        reading_->taken = [this] { services_->reading_taken(); };
        services_->start();
    }
}

Runtime::~Runtime() {
    stop_services();
    reading_->taken = nullptr;
    life_->end();
    if (memory_) loop_.unwatch_fd(memory_->fd());
    if (pictures_.watch_fd() >= 0) loop_.unwatch_fd(pictures_.watch_fd());
    // The tree goes while the loop and the dispatch rules stand; whatever
    // its controls still posted is dropped, its argument lists freed.
    loop_.after_batch = nullptr;
    screen_.reset();
    life_->run_deferred();
    loop_.drain();
    life_.reset();
    reading_.reset();
}

void Runtime::adopt(Osp::App::Application* app) {
    life_->adopt(app);
    Access::impl(*app)->rt = this;
}

void Runtime::battery_maybe_changed() {
    if (life_->ending()) return;
    if (life_->battery_read(reading_->get())) screen_->request_redraw();
}

}  // namespace osp::rt
