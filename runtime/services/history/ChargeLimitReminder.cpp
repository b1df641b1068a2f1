// SPDX-License-Identifier: MIT
// The reminder on org.freedesktop.Notifications, as the battery warnings
// send theirs: Notify when the policy says, CloseNotification when the
// charger goes (at once, or on the reply if the server has not answered).
#include "services/history/ChargeLimit.h"

#include "services/bus/Printable.h"
#include "services/bus/SessionBus.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace osp::rt::history {

namespace {

// Carries out the policy's decisions on the session bus without waiting for replies. battery()
// hands each reading to the policy, which leads to remind(), withdraw() or nothing. remind()
// leaves a slot and pending_ set until on_reply() brings the id that withdraw() needs; a
// withdrawal that comes sooner is kept in closeOnReply_ and carried out from on_reply(). forget()
// clears all of this when the connection changes or the service stops, but leaves the policy's own
// memory of the charge alone.
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

class ChargeLimitReminder : public Service {
public:
    ChargeLimitReminder(std::shared_ptr<SessionBus> bus, const ReminderOptions& o)
        : bus_(std::move(bus)), options_(o), policy_(o.fullAt) {}
    ~ChargeLimitReminder() override { stop(); }

    void start(EventLoop& loop, ServiceHost&) override {
        bus_->attach(loop);
        // A new connection is a new session: what we showed is not known there.
        listener_ = bus_->on_change([this](bool) { forget(); });
    }
    void stop() override {
        // The slot's callback and the listener both hold a bare pointer to this object, so both
        // must be gone before it is destroyed.
        forget();
        if (listener_) bus_->remove_listener(listener_);
        listener_ = 0;
    }
    void battery(const power::PowerSummary& state) override {
        const ChargeLimitPolicy::Actions a = policy_.update(state);
        if (a.withdraw) withdraw();
        if (a.remind) remind(state.level);
    }

private:
    void drop_slot() {
        if (slot_) sd_bus_slot_unref(slot_);
        slot_ = nullptr;
    }
    // Answers that come after this are dropped with their slot.
    void forget() {
        drop_slot();
        id_ = 0;
        pending_ = closeOnReply_ = false;
    }

    // Builds the message in steps, with r holding the first error: once it is negative the later
    // steps are skipped and the message is only released.
    void remind(int level) {
        if (!bus_->alive()) return;
        const std::string body = std::to_string(level) + " % charged. Unplug the charger to spare the battery.";
        const std::string summary = "Charged to " + std::to_string(options_.fullAt) + " %";
        sd_bus_message* m = nullptr;
        int r = sd_bus_message_new_method_call(bus_->get(), &m, kService, kPath, kInterface, "Notify");
        // The 0 after the program's name means that no earlier notification is replaced; the last
        // 0 is the count of action strings.
        if (r >= 0)
            r = sd_bus_message_append(m, "susssas", options_.appName.c_str(), std::uint32_t(0), "battery-full-charging",
                                      summary.c_str(), body.c_str(), 0);
        if (r >= 0)
            r = sd_bus_message_append(m, "a{sv}", 2, "urgency", "y", std::uint8_t(1), "category", "s", "device");
        // Shown until the charger goes, which withdraws it.
        if (r >= 0) r = sd_bus_message_append(m, "i", 0);
        drop_slot();
        if (r >= 0) r = sd_bus_call_async(bus_->get(), &slot_, m, on_reply, this, 0);
        // A queued call holds its own reference, so ours is given up on success and failure alike;
        // null is accepted too.
        sd_bus_message_unref(m);
        if (r < 0) {
            std::fprintf(stderr, "%s: cannot send the charge reminder: %s\n", options_.program.c_str(),
                         std::strerror(-r));
            return;
        }
        pending_ = true;
        closeOnReply_ = false;
    }

    // Closing needs the server's id, which is unknown while Notify is unanswered, so the wish is
    // only noted then.
    void withdraw() {
        if (pending_) {
            closeOnReply_ = true;
            return;
        }
        if (id_ == 0 || !bus_->alive()) return;
        // With no slot and no callback, nothing here waits for the answer, and forget() has
        // nothing to cancel.
        sd_bus_call_method_async(bus_->get(), nullptr, kService, kPath, kInterface, "CloseNotification", nullptr,
                                 nullptr, "u", id_);
        id_ = 0;
    }

    static int on_reply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
        auto& self = *static_cast<ChargeLimitReminder*>(userdata);
        self.pending_ = false;
        // The reply has arrived, so the slot has done its work.
        self.drop_slot();
        if (const sd_bus_error* e = sd_bus_message_get_error(reply)) {
            std::fprintf(stderr, "%s: no notification server answers on the session bus (%s); no charge reminder\n",
                         self.options_.program.c_str(), printable(e->message ? e->message : e->name).c_str());
            return 0;
        }
        std::uint32_t id = 0;
        if (sd_bus_message_read(reply, "u", &id) < 0) return 0;
        self.id_ = id;
        if (self.closeOnReply_) {
            self.closeOnReply_ = false;
            // pending_ is already false and id_ is set, so this call does not merely note the wish
            // again.
            self.withdraw();
        }
        return 0;
    }

    std::shared_ptr<SessionBus> bus_;
    ReminderOptions options_;
    ChargeLimitPolicy policy_;
    sd_bus_slot* slot_ = nullptr;
    std::uint32_t id_ = 0;
    bool pending_ = false, closeOnReply_ = false;
    std::uint64_t listener_ = 0;
};

}  // namespace

std::unique_ptr<Service> make_charge_limit_reminder(std::shared_ptr<SessionBus> bus, const ReminderOptions& options) {
    if (!bus) return nullptr;
    return std::make_unique<ChargeLimitReminder>(std::move(bus), options);
}

}  // namespace osp::rt::history
