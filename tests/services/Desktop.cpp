// SPDX-License-Identifier: MIT
#include "Desktop.h"

#include <poll.h>
#include <time.h>

#include <cstdarg>
#include <functional>

std::int64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before multiplying so that the product is 64-bit; 12 s and 345678901 ns give 12345.
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The bus address comes from the environment here, so a PrivateBus has to be started first.
// Without a bus, bus_ stays null and connected() is false.
Desktop::Desktop(std::function<void()> pump) : pump_(std::move(pump)) {
    if (sd_bus_open_user(&bus_) < 0) {
        bus_ = nullptr;
        return;
    }
    sd_bus_slot* slot = nullptr;
    // The slot keeps the match alive until the destructor drops it. Its userdata is this object,
    // which therefore must stay at one address.
    sd_bus_add_match(bus_, &slot, "type='signal',interface='org.kde.StatusNotifierItem'", on_signal, this);
    slots_.push_back(slot);
    sd_bus_add_match(bus_, &slot, "type='signal',interface='com.canonical.dbusmenu'", on_signal, this);
    slots_.push_back(slot);
}

Desktop::~Desktop() {
    // Messages and slots go before the connection they belong to. Calls still held are dropped
    // without an answer, while replies already queued are flushed.
    for (sd_bus_message* m : held_) sd_bus_message_unref(m);
    for (sd_bus_slot* s : slots_) sd_bus_slot_unref(s);
    if (bus_) sd_bus_flush_close_unref(bus_);
}

int Desktop::on_signal(sd_bus_message* m, void* userdata, sd_bus_error*) {
    static_cast<Desktop*>(userdata)->signals.push_back(sd_bus_message_get_member(m));
    // Zero lets other handlers see the signal too.
    return 0;
}

// Reads the arguments in signature order, since a message is a cursor: every field has to be read
// or skipped to reach the next. Refused and held calls are recorded as well, with id 0.
int Desktop::on_notify(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& self = *static_cast<Desktop*>(userdata);
    Notification n;
    const char *app, *icon, *summary, *body;
    int r = sd_bus_message_read(m, "susss", &app, &n.replaces, &icon, &summary, &body);
    if (r < 0) return r;
    n.app = app, n.icon = icon, n.summary = summary, n.body = body;
    sd_bus_message_skip(m, "as");
    r = sd_bus_message_enter_container(m, 'a', "{sv}");
    // Entering gives 0 at the end of the array, which ends the loop. Each entry is a key and a
    // variant, and the variant is consumed even when the key is of no interest.
    while (r > 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        sd_bus_message_read(m, "s", &key);
        std::uint8_t urgency = 0;
        if (std::string(key) == "urgency" && sd_bus_message_read(m, "v", "y", &urgency) >= 0)
            n.urgency = urgency;
        else
            sd_bus_message_skip(m, "v");
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    sd_bus_message_read(m, "i", &n.timeout);
    if (!self.notifyError.empty()) {
        self.notified.push_back(n);
        return sd_bus_reply_method_errorf(m, "org.example.Broken", "%s", self.notifyError.c_str());
    }
    if (self.holdNotify) {
        self.notified.push_back(n);
        // The reference keeps the call alive after this handler returns, for answer_held().
        // Returning 1 tells sd-bus that it is dealt with, so no reply goes out now.
        self.held_.push_back(sd_bus_message_ref(m));
        return 1;
    }
    // Replacing 7 gives 7 back; otherwise ids count up from 1, leaving 0 to mean that none was
    // given.
    n.id = n.replaces ? n.replaces : ++self.nextId_;
    self.notified.push_back(n);
    return sd_bus_reply_method_return(m, "u", n.id);
}

void Desktop::answer_held() {
    for (sd_bus_message* m : held_) {
        std::uint32_t replaces = 0;
        // on_notify has read the message to its end, so it is rewound, and the app name skipped,
        // to read replaces again.
        sd_bus_message_rewind(m, 1);
        sd_bus_message_skip(m, "s");
        sd_bus_message_read(m, "u", &replaces);
        const std::uint32_t id = replaces ? replaces : ++nextId_;
        // Puts the id into the first record still without one that has the same replaces. Two held
        // new notifications thus get 1 and 2 in the order they came.
        for (Notification& n : notified)
            if (n.id == 0 && n.replaces == replaces) {
                n.id = id;
                break;
            }
        sd_bus_reply_method_return(m, "u", id);
        sd_bus_message_unref(m);
    }
    held_.clear();
    // Sends the replies now instead of leaving them to the next turn().
    sd_bus_flush(bus_);
}

// With flags 0 the request does not queue or take the name over: it is false when another
// connection has it, and also when this one already does.
bool Desktop::own(const std::string& name) { return sd_bus_request_name(bus_, name.c_str(), 0) >= 0; }

// Only the name goes. The object and the recorded items stay, so own() with the same name brings
// the service back.
void Desktop::release(const std::string& name) { sd_bus_release_name(bus_, name.c_str()); }

// Reason 2 is "dismissed by the user" in the notification specification. The recorded lists are
// left as they are.
void Desktop::emit_closed(std::uint32_t id) {
    sd_bus_emit_signal(bus_, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "NotificationClosed",
                       "uu", id, 2u);
}

// Only records the id and replies; NotificationClosed is sent by emit_closed(), when the test asks
// for it.
int Desktop::on_close(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& self = *static_cast<Desktop*>(userdata);
    std::uint32_t id = 0;
    sd_bus_message_read(m, "u", &id);
    self.closed.push_back(id);
    return sd_bus_reply_method_return(m, "");
}

int Desktop::on_capabilities(sd_bus_message* m, void*, sd_bus_error*) {
    // The 1 is the number of strings in the array.
    return sd_bus_reply_method_return(m, "as", 1, "body");
}

int Desktop::on_server_info(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "ssss", "test", "tests", "1", "1.2");
}

void Desktop::serve_notifications() {
    // Static because sd-bus keeps using the table for as long as the slot lives.
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", on_notify, 0),
        SD_BUS_METHOD("CloseNotification", "u", "", on_close, 0),
        SD_BUS_METHOD("GetCapabilities", "", "as", on_capabilities, 0),
        SD_BUS_METHOD("GetServerInformation", "", "ssss", on_server_info, 0),
        SD_BUS_SIGNAL("NotificationClosed", "uu", 0),
        SD_BUS_VTABLE_END,
    };
    sd_bus_slot* slot = nullptr;
    sd_bus_add_object_vtable(bus_, &slot, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", table,
                             this);
    slots_.push_back(slot);
    // The name is requested last, so that a client that sees it appear finds the object already
    // there.
    sd_bus_request_name(bus_, "org.freedesktop.Notifications", 0);
}

int Desktop::on_register(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& self = *static_cast<Desktop*>(userdata);
    const char* service = nullptr;
    sd_bus_message_read(m, "s", &service);
    // A refused registration is not recorded, unlike a refused Notify.
    if (!self.registerError.empty())
        return sd_bus_reply_method_errorf(m, "org.example.Broken", "%s", self.registerError.c_str());
    self.registered.push_back(service);
    return sd_bus_reply_method_return(m, "");
}

int Desktop::on_register_host(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

// Serves all three properties by name. The last case is the item list, where r carries the first
// failure past the remaining steps; with no items it is an empty array.
int Desktop::on_watcher_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                                 void* userdata, sd_bus_error*) {
    auto& self = *static_cast<Desktop*>(userdata);
    const std::string p = property;
    if (p == "IsStatusNotifierHostRegistered") return sd_bus_message_append(reply, "b", 1);
    if (p == "ProtocolVersion") return sd_bus_message_append(reply, "i", 0);
    int r = sd_bus_message_open_container(reply, 'a', "s");
    for (const std::string& s : self.registered)
        if (r >= 0) r = sd_bus_message_append(reply, "s", s.c_str());
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
}

void Desktop::serve_watcher() {
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", on_register, 0),
        SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", on_register_host, 0),
        SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", on_watcher_property, 0, 0),
        SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", on_watcher_property, 0, 0),
        SD_BUS_PROPERTY("ProtocolVersion", "i", on_watcher_property, 0, 0),
        SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
        SD_BUS_VTABLE_END,
    };
    sd_bus_slot* slot = nullptr;
    sd_bus_add_object_vtable(bus_, &slot, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", table, this);
    slots_.push_back(slot);
    sd_bus_request_name(bus_, "org.kde.StatusNotifierWatcher", 0);
}

// Drains the connection on both sides of the pump, so that what the pump caused is handled before
// the caller looks at its condition.
void Desktop::turn() {
    while (bus_ && sd_bus_process(bus_, nullptr) > 0) {}
    if (pump_) {
        pump_();
    } else if (bus_) {
        pollfd p{sd_bus_get_fd(bus_), short(sd_bus_get_events(bus_)), 0};
        // At most 20 ms, so that wait_for() soon gets back to its condition and deadline.
        poll(&p, 1, 20);
    }
    while (bus_ && sd_bus_process(bus_, nullptr) > 0) {}
}

// Has no timeout and does not run pump_, so it suits peers in other processes.
void Desktop::turn_blocking() {
    if (!bus_) return;
    sd_bus_wait(bus_, UINT64_MAX);
    while (sd_bus_process(bus_, nullptr) > 0) {}
}

bool Desktop::wait_for(const std::function<bool()>& cond, int timeoutMs) {
    const std::int64_t until = monotonic_ms() + timeoutMs;
    // The condition is tested before the clock, so one that came true during the last turn counts
    // even past the deadline. A slow pump can overrun timeoutMs, as the clock is read only between
    // turns.
    while (!cond()) {
        if (monotonic_ms() > until) return false;
        turn();
    }
    return true;
}

namespace {
struct Pending {
    sd_bus_message* reply = nullptr;
    bool done = false;
};
int on_reply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& p = *static_cast<Pending*>(userdata);
    // sd-bus lends the message for the callback only; this reference is the one the caller of
    // call() gets.
    p.reply = sd_bus_message_ref(m);
    p.done = true;
    return 0;
}
}  // namespace

sd_bus_message* Desktop::call(const std::string& dest, const char* path, const char* iface, const char* member,
                              const char* types, ...) {
    Pending pending;
    sd_bus_slot* slot = nullptr;
    va_list ap;
    va_start(ap, types);
    // Sent asynchronously and awaited through wait_for(), so pump_ and the served objects keep
    // running meanwhile. An item in this same process could not answer a blocking call.
    int r = sd_bus_call_method_asyncv(bus_, &slot, dest.c_str(), path, iface, member, on_reply, &pending, types, ap);
    va_end(ap);
    if (r < 0) return nullptr;
    wait_for([&] { return pending.done; });
    // After a timeout this cancels the callback, which would otherwise write to pending once this
    // frame is gone.
    sd_bus_slot_unref(slot);
    return pending.reply;
}

std::vector<std::string> Desktop::menu_labels(const std::string& item) {
    std::vector<std::string> labels;
    // Parent 0 is the menu's root, depth -1 takes every level, and the last 0 is the length of an
    // empty property list, which asks for all properties.
    sd_bus_message* m = call(item, "/MenuBar", "com.canonical.dbusmenu", "GetLayout", "iias", 0, -1, 0);
    if (!m || sd_bus_message_is_method_error(m, nullptr)) {
        sd_bus_message_unref(m);
        return labels;
    }
    // Depth first through (ia{sv}av): each "label" property's string.
    bool nextIsLabel = false;
    // nextIsLabel is shared by all levels: the key "label" sets it, the walk enters the variant
    // beside it, and the string found there is added. For "label" with "Quit", the second string
    // read is the one kept.
    const std::function<void()> walk = [&] {
        for (;;) {
            char type = 0;
            const char* contents = nullptr;
            if (sd_bus_message_peek_type(m, &type, &contents) <= 0) return;
            if (type == 's') {
                const char* s = nullptr;
                sd_bus_message_read_basic(m, 's', &s);
                if (nextIsLabel) labels.emplace_back(s);
                nextIsLabel = std::string(s) == "label";
            } else if (type == 'a' || type == 'r' || type == 'v' || type == 'e') {
                sd_bus_message_enter_container(m, type, contents);
                walk();
                sd_bus_message_exit_container(m);
            } else {
                sd_bus_message_skip(m, std::string(1, type).c_str());
                nextIsLabel = false;
            }
        }
    };
    walk();
    sd_bus_message_unref(m);
    return labels;
}

sd_bus_message* Desktop::call(sd_bus_message* call) {
    Pending pending;
    sd_bus_slot* slot = nullptr;
    // Timeout 0 means sd-bus's default; wait_for() applies its own as well.
    if (sd_bus_call_async(bus_, &slot, call, on_reply, &pending, 0) < 0) return nullptr;
    wait_for([&] { return pending.done; });
    sd_bus_slot_unref(slot);
    return pending.reply;
}

// The reply holds the value inside a variant, which the caller has to enter or read as "v".
sd_bus_message* Desktop::get_property(const std::string& dest, const char* path, const char* iface, const char* name) {
    return call(dest, path, "org.freedesktop.DBus.Properties", "Get", "ss", iface, name);
}
