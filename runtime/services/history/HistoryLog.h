// SPDX-License-Identifier: MIT
// The battery history on disk: one log per battery in the user's state
// folder, one line a sample (HistorySample.h) after a header line. One
// instance writes (an flock on history.lock in the folder, held while it
// runs); anyone reads, without a lock: lines are appended whole, so a
// reader sees whole lines and at most a torn last one, which it skips.
// Old samples are thinned (ThinPolicy) by rewriting the log atomically.
#pragma once

#include "services/history/HistorySample.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace osp::rt::history {

// $XDG_STATE_HOME/app when that is absolute, else ~/.local/state/app;
// empty when no home is known.
std::string default_history_dir(const std::string& app);
// The log of battery (a power_supply name such as "BAT0") in dir.
std::string history_path(const std::string& dir, const std::string& battery);
// The batteries that have a log in dir, sorted.
std::vector<std::string> history_batteries(const std::string& dir);

// How long samples are kept as written, then one an hour, then one a day.
struct ThinPolicy {
    std::int64_t keepAllSeconds = 7 * 86400;
    std::int64_t hourlySeconds = 90 * 86400;
};
// samples (in time order) as they are kept at now: every sample younger
// than keepAll; older ones the first of each hour (and each change of
// state, so that the charges stay); older than hourly the first of each day.
std::vector<Sample> thin(const std::vector<Sample>& samples, std::int64_t now, const ThinPolicy& policy);

struct HistoryRead {
    std::vector<Sample> samples;  // in time order, since the time asked
    int skipped = 0;              // lines that were not whole samples
    bool missing = false;         // no log at all
    std::string error;            // why the log could not be read, if it could not
};
// The samples of the log at path at or after since (seconds).
HistoryRead read_history(const std::string& path, std::int64_t since = 0);
// The same by battery name: for anyone who wants the samples (the charge
// model reads the charging ones).
inline HistoryRead load_samples(const std::string& dir, const std::string& battery, std::int64_t since = 0) {
    return read_history(history_path(dir, battery), since);
}

class HistoryWriter {
public:
    // Takes the folder's writer lock (making the folder if need be); null
    // with why when another instance holds it or the folder cannot be used.
    static std::unique_ptr<HistoryWriter> open(const std::string& dir, const std::string& program, std::string* why,
                                               const ThinPolicy& policy = {});
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // Appends s to battery's log: one write of the whole line. A log that
    // cannot be read is first kept aside (LOG.broken) and said so; a write
    // that fails (a full disk) is undone and said once until one succeeds.
    bool append(const std::string& battery, const Sample& s);

    const std::string& dir() const { return dir_; }
    // Bytes written to the folder so far, rewrites included.
    std::uint64_t bytes_written() const { return bytes_; }

    // A log is thinned again once as much was appended as it held after
    // the last thinning (and at least this much): the rewrites then cost
    // no more than the appends themselves.
    static constexpr std::uint64_t kThinAfterBytes = 64 * 1024;

private:
    struct Log {
        int fd = -1;
        std::uint64_t appended = 0;  // since the last thinning
        std::uint64_t thinned = 0;   // the log's size after it
        bool failing = false;
    };
    HistoryWriter(std::string dir, std::string program, int lockFd, const ThinPolicy& policy);
    bool open_log(const std::string& battery, Log& log, std::int64_t now);
    bool rewrite_thinned(const std::string& battery, Log& log, std::int64_t now);
    void said_failure(Log& log, const std::string& path, int err, const char* what);

    std::string dir_, program_;
    int lockFd_;
    ThinPolicy policy_;
    std::map<std::string, Log> logs_;
    std::uint64_t bytes_ = 0;
};

}  // namespace osp::rt::history
