// SPDX-License-Identifier: MIT
// Low and critical battery warnings through org.freedesktop.Notifications,
// as WarningPolicy decides them, and the critical command. Notifications
// are withdrawn (CloseNotification) when the charger comes, also those the
// server had not numbered yet: each Notify's answer is kept and a warning
// withdrawn or replaced meanwhile is closed when its number comes. Numbers
// are forgotten when the server closes them or its owner changes (a server
// that restarts numbers from 1 again), so another program's notification is
// never closed. Without a bus, or without a server on it, only the command
// runs.
#pragma once

#include "services/Services.h"
#include "services/notify/CommandRunner.h"
#include "services/notify/WarningPolicy.h"

#include <cstdint>
#include <list>
#include <memory>

#include <systemd/sd-bus.h>

namespace osp::rt {

class BatteryWarnings : public Service {
public:
    BatteryWarnings(std::shared_ptr<SessionBus> bus, const WarningOptions& options);
    ~BatteryWarnings() override;

    void start(EventLoop& loop, ServiceHost& host) override;
    void battery(const power::PowerSummary& state) override;
    void stop() override;

private:
    // One kind of warning: its number while the server shows it (0: none
    // known), and which Notify was the last (older answers are stale).
    struct Shown {
        std::uint32_t id = 0;
        std::uint64_t generation = 0;
        bool wanted = false;  // on screen, as far as we are concerned
    };
    // A Notify waiting for its number.
    struct Request {
        BatteryWarnings* owner = nullptr;
        Shown* shown = nullptr;
        std::uint64_t generation = 0;
        sd_bus_slot* slot = nullptr;
    };
    void notify(Shown& shown, bool critical, const power::PowerSummary& state);
    void withdraw(Shown& shown);
    void close(std::uint32_t id);
    void watch_server();
    void forget();
    static int on_notify_reply(sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static int on_server_owner(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int on_closed(sd_bus_message* m, void* userdata, sd_bus_error* error);

    std::shared_ptr<SessionBus> bus_;
    WarningOptions options_;
    WarningPolicy policy_;
    CommandRunner command_;
    EventLoop* loop_ = nullptr;
    std::uint64_t listener_ = 0;
    Shown low_, critical_;
    std::list<Request> requests_;
    sd_bus_slot* ownerMatch_ = nullptr;
    sd_bus_slot* closedMatch_ = nullptr;
    bool toldNoServer_ = false;
};

}  // namespace osp::rt
