#include "services/notify/BatteryWarnings.h"
#include "base/Translate.h"

#include "services/bus/SessionBus.h"

#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstring>

namespace osp::rt {

namespace {
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
} // namespace

BatteryWarnings::BatteryWarnings(std::shared_ptr<SessionBus> bus, const WarningOptions& options)
    : bus_(std::move(bus)), options_(options), policy_(options.low, options.critical),
      command_(options.criticalCommand, options.program) {
    low_.owner = critical_.owner = this;
}

BatteryWarnings::~BatteryWarnings() { stop(); }

void BatteryWarnings::start(EventLoop& loop, ServiceHost&) {
    if (bus_) bus_->attach(loop);
    command_.attach(loop);
}

void BatteryWarnings::stop() {
    // Replies that come after us are dropped with their slots.
    for (Shown* s : {&low_, &critical_}) {
        if (s->slot) sd_bus_slot_unref(s->slot);
        s->slot = nullptr;
    }
}

void BatteryWarnings::battery(const power::PowerSummary& state) {
    WarningPolicy::Actions a = policy_.update(state);
    if (a.withdraw) {
        withdraw(low_);
        withdraw(critical_);
    }
    if (a.low) notify(low_, false, state);
    if (a.critical) {
        notify(critical_, true, state);
        command_.run();
    }
}

void BatteryWarnings::notify(Shown& shown, bool critical, const power::PowerSummary& state) {
    if (!bus_ || !bus_->alive()) return;
    std::string body = format_text(tr("%d %% left"), state.level);
    if (state.minutesLeft) body += format_text(tr(", about %s"), power::format_minutes(state.minutesLeft).c_str());
    body += critical ? tr(". Plug in the charger now.") : ".";
    sd_bus_message* m = nullptr;
    sd_bus* bus = bus_->get();
    int r = sd_bus_message_new_method_call(bus, &m, kService, kPath, kInterface, "Notify");
    // The low warning stays on the screen beside the critical one; each
    // replaces only its own earlier self.
    if (r >= 0)
        r = sd_bus_message_append(m, "susssas", options_.appName.c_str(), shown.id,
                                  critical ? "battery-caution" : "battery-low",
                                  critical ? tr("Battery critically low") : tr("Battery low"), body.c_str(), 0);
    if (r >= 0)
        r = sd_bus_message_append(m, "a{sv}", 2, "urgency", "y", std::uint8_t(critical ? 2 : 1), "category", "s",
                                  "device");
    // The server's default time for the low warning; the critical one stays.
    if (r >= 0) r = sd_bus_message_append(m, "i", critical ? 0 : -1);
    if (shown.slot) sd_bus_slot_unref(shown.slot);
    shown.slot = nullptr;
    if (r >= 0)
        r = sd_bus_call_async(bus, &shown.slot, m, on_notify_reply, &shown, 0);
    sd_bus_message_unref(m);
    if (r < 0) {
        std::fprintf(stderr, "%s: cannot send a battery notification: %s\n", options_.program.c_str(),
                     std::strerror(-r));
        return;
    }
    shown.pending = true;
    shown.closeOnReply = false;
}

int BatteryWarnings::on_notify_reply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto& shown = *static_cast<Shown*>(userdata);
    BatteryWarnings& self = *shown.owner;
    shown.pending = false;
    sd_bus_slot_unref(shown.slot);
    shown.slot = nullptr;
    if (const sd_bus_error* e = sd_bus_message_get_error(reply)) {
        if (!self.toldNoServer_)
            std::fprintf(stderr, "%s: no notification server answers on the session bus (%s); no battery warnings\n",
                         self.options_.program.c_str(), e->message ? e->message : e->name);
        self.toldNoServer_ = true;
        return 0;
    }
    std::uint32_t id = 0;
    if (sd_bus_message_read(reply, "u", &id) < 0) return 0;
    shown.id = id;
    // The charger came while the server was answering.
    if (shown.closeOnReply) {
        shown.closeOnReply = false;
        self.withdraw(shown);
    }
    return 0;
}

void BatteryWarnings::withdraw(Shown& shown) {
    if (shown.pending) {
        shown.closeOnReply = true;
        return;
    }
    if (shown.id == 0 || !bus_ || !bus_->alive()) return;
    sd_bus_call_method_async(bus_->get(), nullptr, kService, kPath, kInterface, "CloseNotification", nullptr,
                             nullptr, "u", shown.id);
    shown.id = 0;
}

std::unique_ptr<Service> make_battery_warnings(std::shared_ptr<SessionBus> bus, const WarningOptions& options) {
    return std::make_unique<BatteryWarnings>(std::move(bus), options);
}

} // namespace osp::rt
