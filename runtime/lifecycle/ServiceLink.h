// SPDX-License-Identifier: MIT
// Where the runtime meets its platform services: hands them the battery
// reading the application gets (after each change, each refresh), and
// carries out what they ask (ServiceHost) with the runtime's own means.
#pragma once

#include "services/Service.h"
#include "services/ServiceHost.h"
#include "services/power/PowerTracker.h"

#include <memory>
#include <vector>

namespace osp::rt {

class ApplicationLife;
class BatteryReading;
class EventLoop;
class Screen;

class ServiceLink : public ServiceHost {
public:
    // What the link carries out the services' wishes with.
    struct Parts {
        EventLoop& loop;
        ApplicationLife& life;
        Screen& screen;
        const BatteryReading& reading;
        power::PowerTracker* power;  // the state and time left; null: the level and charger alone
        bool startHidden;            // --tray
    };
    ServiceLink(Parts parts, std::vector<std::unique_ptr<Service>> services);
    ~ServiceLink() override;

    // Starts each service, then hands them the first reading.
    void start();
    // The battery was read afresh somewhere: the services hear of it once
    // this batch of work is done, if the state changed.
    void reading_taken();

    bool start_hidden() const override;
    bool window_can_hide() const override;
    bool window_shown() const override;
    void show_window(bool shown) override;
    void tray_holds_icon(bool held) override;
    bool can_open_settings() const override;
    void open_settings() override;
    bool can_show_history() const override;
    void show_history() override;
    void history_logged() override;
    void quit() override;

private:
    void hand_on();
    int settings_softkey() const;

    Parts parts_;
    std::vector<std::unique_ptr<Service>> services_;
    power::PowerSummary last_;
    std::shared_ptr<const power::PowerReading> fed_;  // the reading last fed on, and when
    std::int64_t fedMs_ = 0;
    bool handed_ = false;
    bool posted_ = false;
    bool reading_ = false;  // our own reads do not post again
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace osp::rt
