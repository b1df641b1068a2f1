// Low and critical battery warnings through org.freedesktop.Notifications,
// as WarningPolicy decides them, and the critical command. Notifications
// are withdrawn (CloseNotification) when the charger comes. Without a bus,
// or without a notification server on it, only the command runs.
#pragma once

#include "services/Services.h"
#include "services/notify/CommandRunner.h"
#include "services/notify/WarningPolicy.h"

#include <cstdint>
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
    // One notification: its id while it is shown (0: none), and whether the
    // charger came while the server had not yet answered.
    struct Shown {
        BatteryWarnings* owner = nullptr;
        std::uint32_t id = 0;
        bool pending = false;
        bool closeOnReply = false;
        sd_bus_slot* slot = nullptr;
    };
    void notify(Shown& shown, bool critical, const power::PowerSummary& state);
    void withdraw(Shown& shown);
    static int on_notify_reply(sd_bus_message* reply, void* userdata, sd_bus_error* error);

    std::shared_ptr<SessionBus> bus_;
    WarningOptions options_;
    WarningPolicy policy_;
    CommandRunner command_;
    Shown low_, critical_;
    bool toldNoServer_ = false;
};

} // namespace osp::rt
