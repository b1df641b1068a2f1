// SPDX-License-Identifier: MIT
#include "services/notify/BatteryWarnings.h"
#include "base/Translate.h"

#include "loop/EventLoop.h"
#include "services/bus/Printable.h"
#include "services/bus/SessionBus.h"

#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstring>

namespace osp::rt {

namespace {
// Sends battery warnings to the desktop's notification server and runs the critical command, as
// policy_ decides from the summaries. notify() sends without waiting and leaves a Request in
// requests_; on_notify_reply takes it out and either keeps the number in its Shown or closes a
// notification that is out of date. The generation, raised by notify() and withdraw() alike, tells
// a current answer from a stale one. When the connection or the server's owner changes, waiting
// requests and known numbers are dropped.
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// For a call still waiting, dropping the slot also cancels its callback. The slot is set to null,
// so a second unref does nothing.
void unref(sd_bus_slot*& slot) {
    if (slot) sd_bus_slot_unref(slot);
    slot = nullptr;
}
}  // namespace

BatteryWarnings::BatteryWarnings(std::shared_ptr<SessionBus> bus, const WarningOptions& options)
    : bus_(std::move(bus)), options_(options), policy_(options.low, options.critical),
      command_(options.criticalCommand, options.program) {}

BatteryWarnings::~BatteryWarnings() { stop(); }

void BatteryWarnings::start(EventLoop& loop, ServiceHost&) {
    loop_ = &loop;
    command_.attach(loop);
    if (!bus_) return;
    bus_->attach(loop);
    // A new connection is a new session: nothing we showed is known there.
    listener_ = bus_->on_change([this](bool up) {
        // Has to come before watch_server(), which writes new match slots over the old ones.
        forget();
        if (up) watch_server();
    });
    // A connection that is already up is watched here, without waiting for a change.
    if (bus_->alive()) watch_server();
}

void BatteryWarnings::stop() {
    // Answers that come after us are dropped with their slots.
    forget();
    // The listener holds this, so it must be gone before the object is. Zero marks it as removed
    // for the stop() in the destructor.
    if (listener_ && bus_) bus_->remove_listener(listener_);
    listener_ = 0;
}

void BatteryWarnings::forget() {
    // The slots go before the list: their callbacks point at its Requests, which clear() frees.
    for (Request& q : requests_) unref(q.slot);
    requests_.clear();
    unref(ownerMatch_);
    unref(closedMatch_);
    low_.id = critical_.id = 0;
}

void BatteryWarnings::watch_server() {
    sd_bus* bus = bus_->get();
    // Both matches are added without waiting for the bus, and their slots are kept so that
    // forget() can end them.
    sd_bus_add_match_async(bus, &ownerMatch_,
                           "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                           "member='NameOwnerChanged',arg0='org.freedesktop.Notifications'",
                           on_server_owner, nullptr, this);
    sd_bus_add_match_async(bus, &closedMatch_,
                           "type='signal',sender='org.freedesktop.Notifications',"
                           "interface='org.freedesktop.Notifications',member='NotificationClosed'",
                           on_closed, nullptr, this);
}

void BatteryWarnings::battery(const power::PowerSummary& state) {
    // The policy gets the loop's time, or 0 while there is no loop.
    WarningPolicy::Actions a = policy_.update(state, loop_ ? loop_->now_ms() : 0);
    // Withdrawing comes first, so that a warning raised by the same update is not taken down with
    // the old ones.
    if (a.withdraw) {
        withdraw(low_);
        withdraw(critical_);
    }
    if (a.low) notify(low_, false, state);
    if (a.critical) notify(critical_, true, state);
    if (a.command) command_.run();
}

void BatteryWarnings::notify(Shown& shown, bool critical, const power::PowerSummary& state) {
    shown.wanted = true;
    // Makes answers still on their way stale: if the first Notify went out as generation 1 and
    // this is 2, the answer to the first no longer matches.
    ++shown.generation;
    if (!bus_ || !bus_->alive()) return;
    // Level 9 without a time gives "9 % left." for the low warning and "9 % left. Plug in the
    // charger now." for the critical one.
    std::string body = format_text(tr("%d %% left"), state.level);
    if (state.minutesLeft) body += format_text(tr(", about %s"), power::format_minutes(state.minutesLeft).c_str());
    body += critical ? tr(". Plug in the charger now.") : ".";
    sd_bus_message* m = nullptr;
    sd_bus* bus = bus_->get();
    // The arguments are appended in three parts, and once a step fails r stays negative and the
    // rest is skipped. shown.id is the notification to replace, 0 for a new one; the 0 that ends
    // the first part is an empty list of actions.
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
    // A list, because its elements stay where they are: the pending call keeps &q as userdata
    // while other requests come and go.
    Request& q = requests_.emplace_back();
    q.owner = this;
    q.shown = &shown;
    q.generation = shown.generation;
    if (r >= 0) r = sd_bus_call_async(bus, &q.slot, m, on_notify_reply, &q, 0);
    // The pending call holds its own reference to the message; this lets go of ours, on failure as
    // well.
    sd_bus_message_unref(m);
    if (r < 0) {
        // No callback will come for a call that was not sent, so its request, still the last one,
        // is taken out here.
        requests_.pop_back();
        std::fprintf(stderr, "%s: cannot send a battery notification: %s\n", options_.program.c_str(),
                     std::strerror(-r));
    }
}

int BatteryWarnings::on_notify_reply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* q = static_cast<Request*>(userdata);
    BatteryWarnings& self = *q->owner;
    Shown& shown = *q->shown;
    // Read before the request is removed, since q is freed by remove_if below.
    const bool current = q->generation == shown.generation && shown.wanted;
    unref(q->slot);
    self.requests_.remove_if([q](const Request& r) { return &r == q; });
    // A call that timed out arrives here as an error too. The message is printed once in the life
    // of this object, however many warnings fail.
    if (const sd_bus_error* e = sd_bus_message_get_error(reply)) {
        if (!self.toldNoServer_)
            std::fprintf(stderr, "%s: no notification server answers on the session bus (%s); no battery warnings\n",
                         self.options_.program.c_str(), printable(e->message ? e->message : e->name).c_str());
        self.toldNoServer_ = true;
        return 0;
    }
    std::uint32_t id = 0;
    if (sd_bus_message_read(reply, "u", &id) < 0 || id == 0) return 0;
    // A stale answer can carry the number that is on the screen now: with 7 shown, two quick
    // updates both replace 7 and both may be answered 7, and closing it for the first would take
    // down the second. So only a different number is closed.
    if (current) {
        shown.id = id;
    } else if (id != shown.id) {
        // Withdrawn or replaced while the server was answering: this one
        // must not stay on the screen.
        self.close(id);
    }
    return 0;
}

int BatteryWarnings::on_server_owner(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& self = *static_cast<BatteryWarnings*>(userdata);
    // Another server (or none): our numbers mean nothing there, and answers
    // still coming are about notifications that went with the old one.
    for (Request& q : self.requests_) unref(q.slot);
    self.requests_.clear();
    // The match slots are kept: they go by the server's bus name and serve the next owner as well.
    self.low_.id = self.critical_.id = 0;
    (void)m;
    return 0;
}

int BatteryWarnings::on_closed(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& self = *static_cast<BatteryWarnings*>(userdata);
    std::uint32_t id = 0, reason = 0;
    if (sd_bus_message_read(m, "uu", &id, &reason) < 0 || id == 0) return 0;
    // With the number forgotten, the next notify() opens a new notification and withdraw() has
    // nothing to close.
    for (Shown* s : {&self.low_, &self.critical_})
        if (s->id == id) s->id = 0;
    return 0;
}

void BatteryWarnings::close(std::uint32_t id) {
    if (!bus_ || !bus_->alive()) return;
    // No slot and no callback: whether the server still knew the number makes no difference here.
    sd_bus_call_method_async(bus_->get(), nullptr, kService, kPath, kInterface, "CloseNotification", nullptr, nullptr,
                             "u", id);
}

void BatteryWarnings::withdraw(Shown& shown) {
    // An answer still to come is closed when it comes.
    shown.wanted = false;
    // An answer still on its way finds an older generation, even if a new warning has set wanted
    // again by then.
    ++shown.generation;
    if (shown.id) close(shown.id);
    shown.id = 0;
}

std::unique_ptr<Service> make_battery_warnings(std::shared_ptr<SessionBus> bus, const WarningOptions& options) {
    return std::make_unique<BatteryWarnings>(std::move(bus), options);
}

}  // namespace osp::rt
