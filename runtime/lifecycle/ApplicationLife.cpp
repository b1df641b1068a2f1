// SPDX-License-Identifier: MIT
#include "lifecycle/ApplicationLife.h"

#include "lifecycle/RunningApplication.h"

namespace osp::rt {

namespace {

// The application's view of the charge, as BatteryLevel.
int level_class(int level) {
    // Tested from the top down, so each bound is the lowest level of its class: 25 is HIGH, 24 is
    // LOW, and 0 or less falls through to EMPTY.
    if (level >= 100) return Osp::System::BATTERY_FULL;
    if (level >= 25) return Osp::System::BATTERY_HIGH;
    if (level >= 5) return Osp::System::BATTERY_LOW;
    if (level >= 1) return Osp::System::BATTERY_CRITICAL;
    return Osp::System::BATTERY_EMPTY;
}

}  // namespace

ApplicationLife::ApplicationLife(EventLoop& loop, RegistryStore& store, Osp::Ui::Controls::Frame* frame)
    : loop_(loop), registry_(Access::make_registry(&store)), appFrame_(Access::make_app_frame(frame)) {}

ApplicationLife::~ApplicationLife() {
    // The application goes first, since its ending callback is handed the registry, which is
    // deleted last.
    if (app_) end();
    terminating_ = true;
    chargingListener_ = {};
    run_deferred();
    delete appFrame_;
    delete registry_;
}

void ApplicationLife::dispatch(const std::function<void()>& call) {
    ++depth_;
    call();
    // Only the outermost call runs the deferred work: when a callback dispatches another, the
    // depth goes 1, 2, 1, and nothing runs until it is back at 0.
    if (--depth_ == 0) run_deferred();
}

void ApplicationLife::defer(std::function<void()> task) {
    deferred_.push_back(std::move(task));
    if (depth_ == 0) run_deferred();
}

void ApplicationLife::run_deferred() {
    while (!deferred_.empty()) {
        // Last in, first out: deferring A then B runs B, then A. The task leaves the vector before
        // it runs, because it may defer more and re-enter this loop.
        std::function<void()> task = std::move(deferred_.back());
        deferred_.pop_back();
        task();
    }
}

void ApplicationLife::adopt(Osp::App::Application* app) { app_ = app; }

bool ApplicationLife::initialise() {
    bool ok = false;
    dispatch([&] { ok = app_->OnAppInitializing(*registry_); });
    if (!ok) fail(Osp::Base::E_FAILURE);
    return ok;
}

void ApplicationLife::end() {
    // Set before the callback, so that battery and visibility reports arriving during it are
    // turned away; dispatch does not look at the flag, so OnAppTerminating still gets through.
    terminating_ = true;
    if (!app_) return;
    dispatch([&] { app_->OnAppTerminating(*registry_, false); });
    chargingListener_ = {};
    // Events still queued are dropped; their argument lists are freed.
    loop_.drain();
    delete app_;
    app_ = nullptr;
}

void ApplicationLife::battery_at_start(const BatterySnapshot& b) {
    if (b.chargingOk) lastCharging_ = b.charging;
    // lastLevel_ is not set here, so the first good level read afterwards still counts as a
    // change.
    if (b.levelOk) lastLevelClass_ = level_class(b.level);
}

bool ApplicationLife::battery_read(const BatterySnapshot& b) {
    if (terminating_) return false;
    bool changed = false;
    if (b.chargingOk && b.charging != lastCharging_) {
        // Stored before the listener is told, so a reading handled inside that call does not
        // announce the same change again.
        lastCharging_ = b.charging;
        changed = true;
        if (chargingListener_.alive())
            dispatch([&] { chargingListener_.listener->OnChargingStateChanged(b.charging); });
    }
    if (b.levelOk) {
        const int cls = level_class(b.level);
        if (cls != lastLevelClass_) {
            lastLevelClass_ = cls;
            // The flag is read again because the charging listener may have ended the application
            // just above.
            if (app_ && !terminating_) dispatch([&] { app_->OnBatteryLevelChanged(Osp::System::BatteryLevel(cls)); });
        }
        // The indicator shows the level itself: drawn again when it moved.
        if (b.level != lastLevel_) {
            lastLevel_ = b.level;
            changed = true;
        }
    }
    return changed;
}

void ApplicationLife::visibility(bool visible) {
    // Told at once: a display may be about to stop the process.
    if (!app_ || terminating_) return;
    dispatch([&] { visible ? app_->OnForeground() : app_->OnBackground(); });
}

void ApplicationLife::memory_low() {
    loop_.post([this] {
        // Asked when the task runs, since the application may have ended after the report was
        // posted.
        if (!app_ || terminating_) return;
        dispatch([this] { app_->OnLowMemory(); });
    });
}

}  // namespace osp::rt
