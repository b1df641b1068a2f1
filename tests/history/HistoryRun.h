// SPDX-License-Identifier: MIT
// The runtime as zelvora runs it on the machine's battery, on a fake tree
// that lives simulated days (FakeDays) and on the virtual clock: the
// application, the power tracker and the history service, with the log in
// a folder of the test's own.
#pragma once

#include "FakeDays.h"
#include "TempDir.h"

#include "lifecycle/Session.h"

#include "services/power/PowerTracker.h"

#include <cstdint>
#include <memory>
#include <string>

class HistoryRun {
public:
    // The battery's life begins at start (seconds since the epoch).
    // watched: the screen is drawn (its pixels are looked at), as a shown
    // window's; else only the readings and the log run.
    explicit HistoryRun(std::int64_t start, const std::string& stateDir = "", bool watched = false);
    ~HistoryRun();

    // Moves the tree and the runtime's clock on together, kStep at a time
    // (the runtime reads it at each of its own 5 s refreshes between).
    static constexpr std::int64_t kStep = 120;
    void live(std::int64_t seconds);

    // Why the runtime did not start; empty when it runs.
    const std::string& error() const { return error_; }
    std::string dir() const { return dir_; }
    std::string log() const;
    FakeDays& days() { return *days_; }
    const FakePowerSupply& tree() const { return tree_; }
    const osp::rt::power::PowerTracker& tracker() const { return *tracker_; }
    osp::rt::Session& session() { return *session_; }

private:
    FakePowerSupply tree_;
    osp::test::TempDir scratch_{"osp-history-run"};
    std::string dir_;
    std::int64_t start_;
    std::unique_ptr<FakeDays> days_;
    osp::rt::power::PowerTracker* tracker_ = nullptr;  // the session's
    std::unique_ptr<osp::rt::Session> session_;
    std::string error_;
};
