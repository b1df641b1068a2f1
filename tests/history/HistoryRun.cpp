// SPDX-License-Identifier: MIT
#include "HistoryRun.h"

#include "Zelvora.h"

#include "battery/BatterySource.h"
#include "display/headless/HeadlessDisplay.h"
#include "services/history/HistoryGraph.h"
#include "services/history/HistoryService.h"
#include "services/power/PowerTracker.h"

// dir_ may use scratch_ here because the header declares scratch_ first. Given a stateDir, a later
// run can go on with the log of an earlier one.
HistoryRun::HistoryRun(std::int64_t start, const std::string& stateDir, bool watched)
    : dir_(stateDir.empty() ? scratch_.file("state/zelvora") : stateDir), start_(start) {
    days_ = std::make_unique<FakeDays>(&tree_, start);
    // A mouse beside the machine's battery.
    tree_.add("hidpp_battery_0",
              {{"type", "Battery\n"}, {"scope", "Device\n"}, {"model_name", "MX Anywhere 3\n"}, {"capacity", "40\n"}});
    osp::rt::DeviceConfig cfg;
    cfg.virtualClock = true;
    cfg.resDir = ZELVORA_RES_DIR;
    cfg.dataDir = scratch_.file("data");
    cfg.display = std::make_unique<osp::rt::HeadlessDisplay>(watched);
    cfg.battery = osp::rt::make_power_supply_source(tree_.root());
    cfg.power = std::make_unique<osp::rt::power::PowerTracker>();
    // Taken before cfg is moved away; the session owns the tracker from then on, so this pointer
    // is good only as long as session_.
    tracker_ = cfg.power.get();
    osp::rt::history::HistoryOptions h;
    h.program = "zelvora";
    h.dir = dir_;
    // session_ is still null while Session::start runs, and the clock then stands at start_. Later
    // it adds the virtual milliseconds in whole seconds: 90500 ms gives start_ + 90.
    h.clock = [this] { return start_ + (session_ ? session_->now_ms() / 1000 : 0); };
    cfg.services.push_back(std::make_unique<osp::rt::history::HistoryService>(*cfg.power, h));
    // The clock is copied into the lambda because h ends with this constructor.
    cfg.historyPicture = [this, clock = h.clock](std::int64_t seconds, int width, int height) {
        return osp::rt::history::history_picture(dir_, seconds, clock(), width, height);
    };
    cfg.historyHealth = [this] {
        const osp::rt::history::Health health = osp::rt::history::history_health(dir_);
        return osp::rt::HistoryOverlay::Health{health.today, health.perMonth, health.cycles};
    };
    session_ = osp::rt::Session::start(std::move(cfg), Zelvora::CreateInstance, nullptr, &error_);
}

HistoryRun::~HistoryRun() {
    // Finishes while the other members still exist, as the callbacks above use dir_, start_ and
    // session_.
    if (session_) session_->finish();
}

void HistoryRun::live(std::int64_t seconds) {
    // Whole steps only: live(3600) makes 30 of them, and live(100) still moves 120 seconds on.
    for (std::int64_t t = 0; t < seconds && session_; t += kStep) {
        // The runtime first sees the tree as it is now, then it moves on.
        session_->advance(kStep * 1000);
        days_->step(kStep);
    }
}

std::string HistoryRun::log() const { return osp::rt::history::history_path(dir_, "BAT0"); }
