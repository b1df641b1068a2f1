// SPDX-License-Identifier: MIT
#include "lifecycle/BatteryReading.h"

namespace osp::rt {

// Keeps one shared battery snapshot and decides when it must be read again. The source's own
// signal, its descriptor and a repeating poll each mark the snapshot stale and then have changed_
// run; the next get reads the source afresh. The callbacks hold this object, so the destructor
// detaches them from the loop and the source.
BatteryReading::BatteryReading(EventLoop& loop, BatterySource& source, std::function<void()> changed)
    : loop_(loop), source_(source), changed_(std::move(changed)) {
    source_.changed = [this] {
        stale();
        loop_.post([this] { changed_(); });
    };
    if (source_.fd() >= 0) {
        loop_.watch_fd(source_.fd(), [this] {
            source_.on_readable();
            stale();
            changed_();
        });
        source_.set_fd_watched(!loop_.clock().is_virtual());
    }
    poll_ = loop_.add_repeating(source_.poll_interval_ms(), [this] {
        source_.on_poll();
        stale();
        changed_();
    });
}

BatteryReading::~BatteryReading() {
    loop_.cancel_timer(poll_);
    source_.changed = nullptr;
    if (source_.fd() >= 0) {
        loop_.unwatch_fd(source_.fd());
        source_.set_fd_watched(false);
    }
}

const BatterySnapshot& BatteryReading::get() const {
    const int reuse = source_.reuse_ms();
    const std::int64_t now = loop_.now_ms();
    // A valid snapshot stands for the rest of its turn, and later only while younger than reuse:
    // with reuse 5000 and a reading at 1000, 5999 keeps it and 6000 reads again. A clock that went
    // back also forces a reading.
    if (!valid_ || (turn_ != loop_.turn() && (reuse <= 0 || now - readMs_ >= reuse || now < readMs_))) {
        // One reading of the source; a failed value stays as the last good one had it.
        BatterySnapshot fresh = source_.read();
        if (fresh.levelOk) snapshot_.level = fresh.level;
        if (fresh.chargingOk) snapshot_.charging = fresh.charging;
        snapshot_.levelOk = fresh.levelOk;
        snapshot_.chargingOk = fresh.chargingOk;
        snapshot_.reading = std::move(fresh.reading);
        turn_ = loop_.turn();
        readMs_ = now;
        // Set before taken runs, so a get from inside that callback returns this snapshot without
        // reading again.
        valid_ = true;
        if (taken) taken();
    }
    return snapshot_;
}

}  // namespace osp::rt
