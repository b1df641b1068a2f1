#include "lifecycle/Host.h"

#include "controls/Layout.h"
#include "display/headless/HeadlessDisplay.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <malloc.h>

using namespace Osp::Ui;
using namespace Osp::Ui::Controls;

namespace osp::rt {

namespace {
std::atomic<Host*> g_current{nullptr};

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

Host* Host::current() { return g_current.load(std::memory_order_relaxed); }

Host::Host(DeviceConfig cfg) : config(std::move(cfg)), pictures(config.resDir), loop_(make_clock(config.virtualClock)) {
    // Every refresh frees one decoded picture (half a megabyte) and makes the
    // next. Left to its defaults malloc hands that memory back to the kernel
    // and faults it in again each time; keep such blocks in the heap instead.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 16 << 20);
    if (!config.battery) config.battery = std::make_unique<SimulatedBattery>();
    if (!config.display) config.display = std::make_unique<HeadlessDisplay>();
    g_current.store(this);
    set_current(this);
}

Host::~Host() {
    set_current(nullptr);
    g_current.store(nullptr);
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

void Host::dispose_tree(Control* control) {
    // Everyone hears OnTerminating while the whole tree still stands.
    struct Walk {
        static void terminating(Control* c) {
            c->OnTerminating();
            ControlImpl* ci = Access::impl(*c);
            if (ci->kind == Kind::Form || ci->kind == Kind::Frame || ci->kind == Kind::Container) {
                auto kids = static_cast<ContainerImpl*>(ci)->children;
                for (Control* k : kids) terminating(k);
            }
        }
    };
    Walk::terminating(control);
    delete control;
}

Form* Host::current_form() const {
    return frame ? Access::impl_as<FrameImpl>(*frame)->current : nullptr;
}

void Host::compose_if_wanted() {
    if (!redrawWanted_ || terminating || !visible_ || !config.display->watched()) return;
    redrawWanted_ = false;
    int level = 0;
    bool charging = false;
    bool haveLevel = battery_level(level);
    battery_charging(charging);
    composer.indicatorRight = haveLevel ? std::to_string(std::clamp(level, 0, 100)) + " %" + (charging ? " \xE2\x9A\xA1" : "") : "";
    std::int64_t minutes = loop_.now_ms() / 60000;
    if (!loop_.clock().is_virtual()) {
        time_t t = time(nullptr);
        struct tm tmv{};
        localtime_r(&t, &tmv);
        minutes = tmv.tm_hour * 60 + tmv.tm_min;
    }
    char clock[16];
    snprintf(clock, sizeof clock, "%02d:%02d", int(minutes / 60 % 24), int(minutes % 60));
    composer.indicatorLeft = clock;
    composer.compose(*this, current_form());
    // A frame like the one shown is not sent again: a window would compare
    // it row by row, a terminal render it again, only to find no change.
    if (composer.changed()) config.display->present(composer.screen(), composer.model());
}

template <class T, class Read> bool Host::read_once(Reading<T>& r, T& out, Read read) const {
    const std::int64_t now = loop_.now_ms();
    if (!r.valid || r.at != now) {
        r.value = out;
        r.ok = read(r.value);
        r.valid = true;
        r.at = now;
    }
    if (r.ok) out = r.value;
    return r.ok;
}

bool Host::battery_level(int& percent) const {
    return read_once(levelReading_, percent, [this](int& v) { return config.battery->level(v); });
}

bool Host::battery_charging(bool& on) const {
    return read_once(chargingReading_, on, [this](bool& v) { return config.battery->charging(v); });
}

void Host::note_battery_state() {
    battery_charging(lastCharging);
    int level = 0;
    if (battery_level(level)) lastLevelClass = level_class(level);
}

void Host::battery_maybe_changed() {
    if (terminating) return;
    bool charging = lastCharging;
    if (battery_charging(charging) && charging != lastCharging) {
        lastCharging = charging;
        request_redraw();
        if (chargingListener.alive()) {
            Dispatch d(*this);
            chargingListener.listener->OnChargingStateChanged(charging);
        }
    }
    int level = 0;
    if (battery_level(level)) {
        int cls = level_class(level);
        if (cls != lastLevelClass) {
            lastLevelClass = cls;
            if (app && !terminating) {
                Dispatch d(*this);
                app->OnBatteryLevelChanged(Osp::System::BatteryLevel(cls));
            }
        }
        request_redraw();
    }
}

void Host::press_softkey(int index) {
    loop_.post([this, index] {
        Form* form = current_form();
        if (terminating || !form || index < 0 || index >= SOFTKEY_COUNT) return;
        auto* fi = Access::impl_as<FormImpl>(*form);
        if (!fi->has_softkey(index)) return;
        int actionId = fi->softkeys[index].actionId;
        notify(fi->softkeys[index].listeners, fi->life,
               [&](Osp::Ui::IActionEventListener& l) { l.OnActionPerformed(*form, actionId); });
    });
}

void Host::tap(int x, int y) {
    loop_.post([this, x, y] {
        Form* form = current_form();
        if (terminating || !form) return;
        auto* fi = Access::impl_as<FormImpl>(*form);
        if (fi->has_softkey_bar() && layout::softkey_bar().contains(x, y)) {
            for (int i = 0; i < SOFTKEY_COUNT; ++i)
                if (layout::softkey(i).contains(x, y)) press_softkey(i);
            return;
        }
        Control* hit = Composer::child_at(*form, x, y);
        if (!hit) return;
        ControlImpl* ci = Access::impl(*hit);
        if (ci->kind == Kind::CheckButton) tap_check_button(*static_cast<CheckButton*>(hit));
        else if (ci->kind == Kind::List) tap_list(*static_cast<CustomList*>(hit), y);
    });
}

void Host::tap_check_button(CheckButton& button) {
    auto* bi = Access::impl_as<CheckButtonImpl>(button);
    int actionId;
    if (bi->is_radio()) {
        // A radio button stays selected when tapped again.
        actionId = bi->selected && bi->selectedId != -1 ? bi->selectedId : bi->checkedId;
        button.SetSelected(true);
    } else {
        bool now = !bi->selected;
        button.SetSelected(now);
        actionId = now ? bi->checkedId : bi->uncheckedId;
    }
    notify(bi->listeners, bi->life, [&](Osp::Ui::IActionEventListener& l) { l.OnActionPerformed(button, actionId); });
}

void Host::tap_list(CustomList& list, int y) {
    auto* li = Access::impl_as<ListImpl>(list);
    int cy = y - composer.screen_rect_of(list).y + li->scroll, top = 0;
    for (int index = 0; index < int(li->items.size()); ++index) {
        int h = Access::impl(*li->items[index].item)->height;
        if (cy >= top && cy < top + h) {
            int itemId = li->items[index].id;
            notify(li->listeners, li->life, [&](Osp::Ui::ICustomItemEventListener& l) {
                l.OnItemStateChanged(list, index, itemId, Osp::Ui::ITEM_SELECTED);
            });
            return;
        }
        top += h;
    }
}

void Host::scroll(int x, int y, int dy) {
    loop_.post([this, x, y, dy] {
        Form* form = current_form();
        if (terminating || !form) return;
        Control* hit = Composer::child_at(*form, x, y);
        if (!hit || Access::impl(*hit)->kind != Kind::List) return;
        auto* li = Access::impl_as<ListImpl>(*hit);
        int before = li->scroll;
        li->scroll += dy;
        li->clamp_scroll();
        if (li->scroll != before) request_redraw();
    });
}

void Host::close() {
    terminating = true;
    loop_.wake();
}

void Host::battery_step(int delta) {
    if (auto* sim = dynamic_cast<SimulatedBattery*>(config.battery.get()))
        sim->set_level(std::clamp(sim->current_level() + delta, 0, 100));
}

void Host::toggle_charger() {
    if (auto* sim = dynamic_cast<SimulatedBattery*>(config.battery.get())) sim->set_charging(!sim->is_charging());
}

void Host::visibility(bool visible) {
    if (visible && !visible_) redrawWanted_ = true;
    visible_ = visible;
}

} // namespace osp::rt
