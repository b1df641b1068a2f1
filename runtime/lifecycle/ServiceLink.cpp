// SPDX-License-Identifier: MIT
#include "lifecycle/ServiceLink.h"

#include "controls/Form.h"
#include "lifecycle/ApplicationLife.h"
#include "lifecycle/BatteryReading.h"
#include "screen/Screen.h"

#include <algorithm>

namespace osp::rt {

ServiceLink::ServiceLink(Parts parts, std::vector<std::unique_ptr<Service>> services)
    : parts_(parts), services_(std::move(services)) {}

ServiceLink::~ServiceLink() {
    for (auto& s : services_) s->stop();
}

void ServiceLink::start() {
    for (auto& s : services_) s->start(parts_.loop, *this);
    hand_on();
}

void ServiceLink::reading_taken() {
    if (reading_ || posted_) return;
    posted_ = true;
    // The runtime may end (and take us) before the loop runs it.
    parts_.loop.post([this, alive = std::weak_ptr<int>(life_)] {
        if (alive.expired()) return;
        posted_ = false;
        hand_on();
    });
}

void ServiceLink::hand_on() {
    reading_ = true;
    const BatterySnapshot b = parts_.reading.get();
    reading_ = false;
    // The source hands back its last reading, the same object, when no value
    // changed: nothing the services hear of can differ then but the time
    // left's average, which time alone moves on, so such a reading is fed
    // on only every kSampleMs (the history's ten-minute pace is kept by
    // these too). An idle wake then touches none of the services.
    const std::int64_t now = parts_.loop.now_ms();
    if (handed_ && b.reading && b.reading == fed_ && now - fedMs_ < power::PowerTracker::kSampleMs) return;
    fed_ = b.reading;
    fedMs_ = now;
    // The reading the application got, whole: level and charger as it has
    // them, and the state, time left and health behind them.
    const power::PowerSummary s = b.reading && parts_.power ? parts_.power->update(*b.reading, now)
                                                            : power::simulated_summary(b.level, b.charging);
    for (auto& service : services_) service->reading(s);
    if (handed_ && s == last_) return;
    // The indicator bar shows the time left: drawn again when it changed.
    if (!handed_ || s.minutesLeft != last_.minutesLeft || s.state != last_.state) parts_.screen.request_redraw();
    handed_ = true;
    last_ = s;
    for (auto& service : services_) service->battery(s);
}

bool ServiceLink::start_hidden() const { return parts_.startHidden; }
bool ServiceLink::window_can_hide() const { return parts_.screen.display().can_hide(); }
bool ServiceLink::window_shown() const { return parts_.screen.display().shown(); }

void ServiceLink::show_window(bool shown) {
    if (window_can_hide()) parts_.screen.display().set_shown(shown);
}

void ServiceLink::tray_holds_icon(bool held) { parts_.screen.display().set_close_hides(held); }

int ServiceLink::settings_softkey() const {
    Osp::Ui::Controls::Form* form = parts_.screen.current_form();
    if (!form) return -1;
    auto* fi = Access::impl_as<FormImpl>(*form);
    for (int i = 0; i < Osp::Ui::Controls::SOFTKEY_COUNT; ++i)
        if (fi->has_softkey(i) && fi->softkeys[i].text == u"Settings") return i;
    return -1;
}

bool ServiceLink::can_open_settings() const { return !parts_.life.ending() && settings_softkey() >= 0; }

void ServiceLink::open_settings() {
    int index = settings_softkey();
    if (index < 0 || parts_.life.ending()) return;
    show_window(true);
    parts_.screen.press_softkey(index);
}

bool ServiceLink::can_show_history() const { return !parts_.life.ending() && parts_.screen.history().available(); }

void ServiceLink::show_history() {
    if (!can_show_history()) return;
    show_window(true);
    parts_.screen.show_history();
}

void ServiceLink::history_logged() {
    if (!parts_.life.ending()) parts_.screen.history_logged();
}

void ServiceLink::quit() { parts_.life.terminate(); }

}  // namespace osp::rt
