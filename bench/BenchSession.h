// SPDX-License-Identifier: MIT
// Zelvora running in this process, headless on the virtual clock with a
// simulated battery, the build's pictures and a throw-away registry folder:
// the same device the application's tests use, for programs that measure it.
#pragma once

#include "lifecycle/Session.h"

#include <osp/Collection.h>

#include <cstdint>
#include <memory>
#include <string>

class BenchSession {
public:
    // Exits the process with a message when the application does not start.
    // watched false: a headless screen nobody reads, as an idle `zelvora`
    // without a script has, so frames are not drawn.
    explicit BenchSession(int level = 55, bool watched = true);
    ~BenchSession();
    BenchSession(const BenchSession&) = delete;
    BenchSession& operator=(const BenchSession&) = delete;

    // Runs n refresh periods of the status form (5000 ms each).
    void refreshes(std::int64_t n) { session_->advance(n * kRefreshMs); }
    osp::rt::Session& session() { return *session_; }

    static constexpr std::int64_t kRefreshMs = 5000;

private:
    std::string dataDir_;
    Osp::Base::Collection::ArrayList args_;
    std::unique_ptr<osp::rt::Session> session_;
};

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), -1 when absent.
long proc_status_kib(const char* field);
