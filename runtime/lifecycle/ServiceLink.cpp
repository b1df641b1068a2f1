#include "lifecycle/ServiceLink.h"

#include "controls/Form.h"
#include "lifecycle/Host.h"

#include <algorithm>

namespace osp::rt {

ServiceLink::ServiceLink(Host& rt, std::vector<std::unique_ptr<Service>> services)
    : rt_(rt), services_(std::move(services)) {}

ServiceLink::~ServiceLink() {
    for (auto& s : services_) s->stop();
}

void ServiceLink::start() {
    for (auto& s : services_) s->start(rt_.loop(), *this);
    hand_on();
}

void ServiceLink::reading_taken() {
    if (reading_ || posted_) return;
    posted_ = true;
    // The runtime may end (and take us) before the loop runs it.
    rt_.loop().post([this, alive = std::weak_ptr<int>(life_)] {
        if (alive.expired()) return;
        posted_ = false;
        hand_on();
    });
}

void ServiceLink::hand_on() {
    reading_ = true;
    const BatterySnapshot b = rt_.battery();
    reading_ = false;
    const bool known = b.levelOk;
    const int level = b.level;
    const bool charging = b.charging;
    // Level and charger exactly as the application has them; the kernel's
    // state, the averaged time left and the health from the power summary.
    power::PowerSummary s = rt_.power_tracker() ? rt_.power_tracker()->sample(rt_.loop().now_ms())
                                             : power::simulated_summary(level, charging);
    s.present = known;
    s.level = std::clamp(level, 0, 100);
    s.charging = charging;
    if (handed_ && s == last_) return;
    handed_ = true;
    last_ = s;
    for (auto& service : services_) service->battery(s);
}

bool ServiceLink::start_hidden() const { return rt_.start_in_tray(); }
bool ServiceLink::window_can_hide() const { return rt_.display().can_hide(); }
bool ServiceLink::window_shown() const { return rt_.display().shown(); }

void ServiceLink::show_window(bool shown) {
    if (window_can_hide()) rt_.display().set_shown(shown);
}

void ServiceLink::tray_holds_icon(bool held) { rt_.display().set_close_hides(held); }

int ServiceLink::settings_softkey() const {
    Osp::Ui::Controls::Form* form = rt_.current_form();
    if (!form) return -1;
    auto* fi = Access::impl_as<FormImpl>(*form);
    for (int i = 0; i < Osp::Ui::Controls::SOFTKEY_COUNT; ++i)
        if (fi->has_softkey(i) && fi->softkeys[i].text == u"Settings") return i;
    return -1;
}

bool ServiceLink::can_open_settings() const { return !rt_.ending() && settings_softkey() >= 0; }

void ServiceLink::open_settings() {
    int index = settings_softkey();
    if (index < 0 || rt_.ending()) return;
    show_window(true);
    rt_.press_softkey(index);
}

void ServiceLink::quit() { rt_.close(); }

} // namespace osp::rt
