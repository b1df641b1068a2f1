// SPDX-License-Identifier: MIT
// The desktop side of the session bus, written for the tests: a
// notification server (org.freedesktop.Notifications) and a
// StatusNotifierWatcher that record what they are sent, and calls to the
// tray item as a panel makes them. Runs on the test's thread: every wait
// turns `pump` (the runtime's loop, for an in-process run) and this
// connection until the condition holds or a generous timeout passes.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The monotonic clock in ms, for how long something took.
std::int64_t monotonic_ms();

class Desktop {
public:
    struct Notification {
        std::uint32_t id = 0, replaces = 0;
        std::string app, icon, summary, body;
        int urgency = -1;
        int timeout = 0;
    };

    explicit Desktop(std::function<void()> pump = {});
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool connected() const { return bus_ != nullptr; }
    sd_bus* bus() const { return bus_; }
    void serve_notifications();
    void serve_watcher();
    // Takes or gives up a name on the bus (the watcher's, to go away as a
    // panel that quits does).
    bool own(const std::string& name);
    void release(const std::string& name);
    // The server closed one (expired, dismissed): NotificationClosed.
    void emit_closed(std::uint32_t id);
    // Answers the Notify calls held back so far (holdNotify), in order.
    void answer_held();

    // Handles what waits on our connection, then runs pump once (or waits
    // a little for our connection when there is none).
    void turn();
    // True once cond holds; false after timeoutMs.
    // Sleeps until our connection has something, then handles it.
    void turn_blocking();
    bool wait_for(const std::function<bool()>& cond, int timeoutMs = 15000);

    // A method call to the item's process; the reply (null on timeout, an
    // error reply as it came). The caller unrefs it.
    sd_bus_message* call(const std::string& dest, const char* path, const char* iface, const char* member,
                         const char* types = nullptr, ...);
    // The same for a call built by the caller (which keeps its reference).
    sd_bus_message* call(sd_bus_message* call);
    sd_bus_message* get_property(const std::string& dest, const char* path, const char* iface, const char* name);
    // The labels of the item's menu (com.canonical.dbusmenu GetLayout), in order.
    std::vector<std::string> menu_labels(const std::string& item);

    std::vector<Notification> notified;
    std::vector<std::uint32_t> closed;
    std::vector<std::string> registered;     // items as RegisterStatusNotifierItem named them
    std::vector<std::string> signals;        // members of the item's and menu's signals, in order
    bool holdNotify = false;                 // Notify is answered only by answer_held()
    std::string notifyError, registerError;  // when set, Notify / RegisterStatusNotifierItem fail with this text

private:
    static int on_notify(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int on_close(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int on_capabilities(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int on_server_info(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int on_register(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int on_register_host(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int on_watcher_property(sd_bus*, const char*, const char*, const char*, sd_bus_message*, void*,
                                   sd_bus_error*);
    static int on_signal(sd_bus_message* m, void* userdata, sd_bus_error*);

    std::function<void()> pump_;
    sd_bus* bus_ = nullptr;
    std::vector<sd_bus_slot*> slots_;
    std::vector<sd_bus_message*> held_;
    std::uint32_t nextId_ = 0;
};
