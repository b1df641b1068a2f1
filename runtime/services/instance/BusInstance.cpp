// SPDX-License-Identifier: MIT
// The session bus way: org.zelvora.Zelvora (or whichever name the launcher
// gives) with one method, Show.
#include "services/instance/SingleInstance.h"
#include "base/Translate.h"

#include "services/ServiceHost.h"
#include "services/bus/SessionBus.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>

namespace osp::rt {
namespace {

// Claims the instance's name on the session bus, or asks its owner to show its window.
// claim_bus_instance publishes the object with Show, then requests the name. If it gets the name,
// the object goes back as the service to start; if the name is taken, it calls Show on the owner
// and waits for the answer. A Show that comes in before start() is remembered in showAsked_ and
// carried out there. A failure before the name is settled leaves the outcome Unchecked.
constexpr std::uint64_t kAskUsec = 10 * 1000 * 1000;  // a first one still starting answers once its loop runs

// Both the publishing and the asking side build the path here, so a change to it keeps them in
// step within one build but not with an instance already running.
std::string object_path(const std::string& name) {
    std::string path = "/" + name;
    for (char& c : path)
        if (c == '.') c = '/';
    return path;
}

class BusInstance : public Service {
public:
    explicit BusInstance(std::shared_ptr<SessionBus> bus) : bus_(std::move(bus)) {}
    ~BusInstance() override { stop(); }

    // The object first, then the name: whoever finds the name finds Show.
    bool publish(const InstanceOptions& o) {
        // sd-bus keeps a pointer to the table rather than a copy, so it must outlive the slot.
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Show", "", "", show, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        // this goes along as userdata for show(), so the object must stay at its address while the
        // slot lives.
        return sd_bus_add_object_vtable(bus_->get(), &object_, object_path(o.busName).c_str(), o.busName.c_str(), table,
                                        this) >= 0;
    }
    void start(EventLoop& loop, ServiceHost& host) override {
        host_ = &host;
        bus_->attach(loop);
        if (showAsked_) host.show_window(true);
    }
    void battery(const power::PowerSummary&) override {}
    void stop() override {
        // Letting the slot go takes the object off the bus, so show() cannot be called on a dead
        // instance. The null makes the second stop(), from the destructor, harmless.
        if (object_) sd_bus_slot_unref(object_);
        object_ = nullptr;
        host_ = nullptr;
    }

private:
    static int show(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto& self = *static_cast<BusInstance*>(userdata);
        if (self.host_)
            self.host_->show_window(true);
        else
            self.showAsked_ = true;
        // Answered also when the window has to wait for start(), so the asker is not held up until
        // then.
        return sd_bus_reply_method_return(m, "");
    }

    std::shared_ptr<SessionBus> bus_;
    sd_bus_slot* object_ = nullptr;
    ServiceHost* host_ = nullptr;
    bool showAsked_ = false;
};

}  // namespace

InstanceClaim claim_bus_instance(const InstanceOptions& o) {
    InstanceClaim claim;
    std::string why;
    // A connection of its own: the name lives as long as the instance.
    std::shared_ptr<SessionBus> bus = SessionBus::open(o.program, &why);
    if (!bus) return claim;
    auto instance = std::make_unique<BusInstance>(bus);
    if (!instance->publish(o)) return claim;
    // Without the queue flag a taken name comes back as -EEXIST at once instead of putting us in
    // line for it.
    const int r = sd_bus_request_name(bus->get(), o.busName.c_str(), 0);
    if (r >= 0) {
        claim.outcome = InstanceClaim::Outcome::First;
        claim.service = std::move(instance);
        return claim;
    }
    if (r != -EEXIST) return claim;  // a bus that gives no names: the lock decides
    sd_bus_set_method_call_timeout(bus->get(), kAskUsec);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int asked = sd_bus_call_method(bus->get(), o.busName.c_str(), object_path(o.busName).c_str(),
                                         o.busName.c_str(), "Show", &error, &reply, "");
    if (asked >= 0) {
        claim.outcome = InstanceClaim::Outcome::Shown;
        claim.message =
            format_text(tr("already running (%s on the session bus); showed its window"), o.busName.c_str());
    } else {
        claim.outcome = InstanceClaim::Outcome::NoAnswer;
        // The bus error has a message only when the call was answered with an error or sd-bus
        // filled it in; otherwise the negative return is the errno to tell.
        claim.message = format_text(tr("another instance owns %s on the session bus but did not show its window (%s)"),
                                    o.busName.c_str(), error.message ? error.message : std::strerror(-asked));
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return claim;
}

}  // namespace osp::rt
