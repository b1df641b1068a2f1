// SPDX-License-Identifier: MIT
// A long run of Zelvora in-process on the virtual clock: refreshes, the
// charger plugged and pulled at random moments, levels in and out of range,
// and now and then a new colour scheme picked and saved. After every step
// the screen is checked against a model of what it must show. Shared by the
// soak test and the long soak program in bench/soak/.
#pragma once

#include "lifecycle/Session.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <random>
#include <string>

struct SoakOptions {
    std::uint64_t steps = 5000;
    unsigned seed = 0;
    // Resident size is taken after this many steps and again at the end.
    std::uint64_t warmupSteps = 500;
    std::string resDir;
    std::string dataDir;  // empty: a fresh temporary folder, removed afterwards
};

struct SoakReport {
    bool ok = false;
    std::string failure;  // the first check that failed, with step and seed
    std::uint64_t steps = 0, refreshes = 0, ticks = 0, chargerChanges = 0, saves = 0;
    std::int64_t virtualMs = 0;
    long rssWarmKiB = 0, rssEndKiB = 0;
    double wallSeconds = 0;
};

class SoakRun {
public:
    explicit SoakRun(SoakOptions options);
    ~SoakRun();
    SoakRun(const SoakRun&) = delete;
    SoakRun& operator=(const SoakRun&) = delete;

    SoakReport run();

    // Resident set size of this process, after handing freed memory back.
    static long resident_kib();

private:
    void step();
    void tick();
    void charger_at_random_moment();
    void settings_and_save();
    void maybe_change_level();

    // Advances the session and the model together; ticks inside refresh.
    void advance(std::int64_t ms);
    // What one refresh of the status form at time `at` samples, in the model.
    void refresh(std::int64_t at);
    bool check(const char* when);
    bool fail(const std::string& what);
    std::string expected_picture() const;
    nlohmann::json form(const nlohmann::json& screen, const std::string& name) const;

    SoakOptions options_;
    SoakReport report_;
    std::mt19937 rng_;
    std::unique_ptr<osp::rt::Session> session_;
    bool ownDataDir_ = false;
    std::uint64_t stepIndex_ = 0;

    // The model: what the battery reports now, and what the last refresh saw.
    int level_ = 55;
    bool charging_ = false;
    std::string scheme_ = "Green";
    int shownLevel_ = 0;
    int statusCode_ = 50;
    std::int64_t nextTick_ = 0;
};
