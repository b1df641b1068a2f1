// SPDX-License-Identifier: MIT
#include "services/history/HistoryLog.h"

#include "base/RegularFile.h"
#include "base/ReplaceFile.h"
#include "base/XdgDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace osp::rt::history {

namespace {

// Keeps one text log per battery: reading turns a file into sorted samples, and writing goes
// through a HistoryWriter that holds the folder's lock for its lifetime. An append first makes
// sure the battery's log is open, and that step also reads the log back, thins it and, if anything
// changed, replaces it through a temporary file and a rename. The reader and the rewrite share the
// same header check and line parser, so they agree on what counts as a whole sample. Each
// battery's descriptor, byte counts and failure flag live in the writer's map and carry over from
// one append to the next.
constexpr const char* kHeader = "#osp-battery-history 1\n";
constexpr const char* kSuffix = ".history";
// Two years at a sample a minute is under 60 MB: anything bigger is not ours.
constexpr std::size_t kMaxBytes = 64u << 20;

// Returns 0 or an errno value. A short write goes on from where it stopped, so a failure may leave
// part of the data in the file; append and rewrite_thinned each clean up after that.
int write_all(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write that takes nothing sets no errno; without this the loop could spin for ever.
        if (n == 0) return EIO;
        done += std::size_t(n);
    }
    return 0;
}

// A battery's name as a file name: nothing that leaves the folder.
std::string file_word(const std::string& battery) {
    // The fallback for an empty name also guarantees that w[0] exists below.
    std::string w = battery.empty() ? "battery" : battery;
    for (char& c : w)
        if (c == '/' || c == '\0') c = '_';
    // history_batteries passes over names that begin with a dot, so ".x" is stored as "_x" and
    // stays listed.
    if (w[0] == '.') w[0] = '_';
    return w;
}

struct Parsed {
    std::vector<Sample> samples;
    int skipped = 0;
    bool torn = false;  // the last line has no newline
};

// The text must already have passed has_header, since reading starts right behind the header
// without looking at it. Samples before since are dropped without counting as skipped.
Parsed parse_log(const std::string& text, std::int64_t since) {
    Parsed p;
    std::size_t pos = std::strlen(kHeader);
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            // The tail may be half of a number that would still parse, so it is not tried at all;
            // it is reported here and not in skipped.
            p.torn = true;
            break;
        }
        Sample s;
        if (parse_line(std::string_view(text).substr(pos, end - pos), s)) {
            if (s.time >= since) p.samples.push_back(std::move(s));
        } else {
            ++p.skipped;
        }
        pos = end + 1;
    }
    // Appends come in time order; a clock set back must not unsort the reader.
    std::stable_sort(p.samples.begin(), p.samples.end(),
                     [](const Sample& a, const Sample& b) { return a.time < b.time; });
    return p;
}

// A text shorter than the header compares unequal, so an empty file has no header either.
bool has_header(const std::string& text) { return text.compare(0, std::strlen(kHeader), kHeader) == 0; }

// A rename is an entry in the folder, so the folder needs its own fsync for the new name to
// survive a power cut. This is best effort: a failure is not reported.
void sync_dir(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

std::string default_history_dir(const std::string& app) { return xdg_app_dir("XDG_STATE_HOME", ".local/state", app); }

// "BAT0" in /x gives /x/BAT0.history. Reader and writer both come through here, so they agree on
// the file.
std::string history_path(const std::string& dir, const std::string& battery) {
    return dir + "/" + file_word(battery) + kSuffix;
}

// A folder that cannot be opened gives an empty list, the same as one without logs. The names are
// file words with the suffix cut off. The strict size test keeps a bare suffix from becoming an
// empty name, and a leftover .history.tmp does not match.
std::vector<std::string> history_batteries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return names;
    const std::size_t suffix = std::strlen(kSuffix);
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() > suffix && name[0] != '.' && name.compare(name.size() - suffix, suffix, kSuffix) == 0)
            names.push_back(name.substr(0, name.size() - suffix));
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// With the default policy, samples ten days old at 7200, 7260 and 10800 seconds fall in hours 2, 2
// and 3: the first and third stay, the second only if its state differs from the first's. The
// input must be in time order, because only the previous bucket is remembered.
std::vector<Sample> thin(const std::vector<Sample>& samples, std::int64_t now, const ThinPolicy& policy) {
    std::vector<Sample> kept;
    kept.reserve(samples.size());
    std::int64_t bucket = -1;
    for (const Sample& s : samples) {
        const std::int64_t age = now - s.time;
        if (age < policy.keepAllSeconds) {
            kept.push_back(s);
            bucket = -1;
            continue;
        }
        const bool hourly = age < policy.hourlySeconds;
        // The large offset keeps day numbers apart from hour numbers; otherwise day 48 followed by
        // hour 48 would look like one bucket and lose a sample.
        const std::int64_t b = hourly ? s.time / 3600 : s.time / 86400 + (std::int64_t(1) << 40);
        // The comparison is with the last sample kept, not the last one seen, so D, D, C, C within
        // one hour leaves one D and one C.
        const bool changed = hourly && !kept.empty() && kept.back().state != s.state;
        if (b != bucket || changed) kept.push_back(s);
        bucket = b;
    }
    return kept;
}

// Ends in one of three ways: missing set, error filled, or samples with a count of skipped lines.
// A missing file leaves error empty, so callers can tell no history from a broken one.
HistoryRead read_history(const std::string& path, std::int64_t since) {
    HistoryRead r;
    std::string text, why;
    const int err = read_regular_file(path.c_str(), kMaxBytes, text, &why);
    if (err == ENOENT) {
        r.missing = true;
        return r;
    }
    if (err != 0) {
        r.error = why.empty() ? std::strerror(err) : why;
        return r;
    }
    if (!has_header(text)) {
        r.error = "not a battery history (no header line)";
        return r;
    }
    Parsed p = parse_log(text, since);
    r.samples = std::move(p.samples);
    r.skipped = p.skipped;
    return r;
}

// On success the lock's descriptor passes to the writer, whose destructor closes it and so gives
// up the lock. The lock is tried without waiting, so a second instance learns at once that it must
// not write.
std::unique_ptr<HistoryWriter> HistoryWriter::open(const std::string& dir, const std::string& program, std::string* why,
                                                   const ThinPolicy& policy) {
    auto fail = [&](const std::string& text) {
        if (why) *why = text;
        return nullptr;
    };
    if (int err = make_dirs(dir)) return fail("cannot make the history folder " + dir + ": " + std::strerror(err));
    const std::string lockPath = dir + "/history.lock";
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail("cannot open " + lockPath + ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return fail("another instance writes the battery history in " + dir + " (it holds " + lockPath +
                        "); this one does not");
        return fail("cannot lock " + lockPath + ": " + std::strerror(err));
    }
    return std::unique_ptr<HistoryWriter>(new HistoryWriter(dir, program, fd, policy));
}

HistoryWriter::HistoryWriter(std::string dir, std::string program, int lockFd, const ThinPolicy& policy)
    : dir_(std::move(dir)), program_(std::move(program)), lockFd_(lockFd), policy_(policy) {}

HistoryWriter::~HistoryWriter() {
    for (auto& [name, log] : logs_)
        if (log.fd >= 0) ::close(log.fd);
    ::close(lockFd_);
}

// Speaks only on the first of a run of failures; append clears the flag after its next successful
// write.
void HistoryWriter::said_failure(Log& log, const std::string& path, int err, const char* what) {
    if (!log.failing)
        std::fprintf(stderr, "%s: cannot %s the battery history %s: %s; samples are dropped until it can\n",
                     program_.c_str(), what, path.c_str(), std::strerror(err));
    log.failing = true;
}

// Reads the log back, drops what is not a whole sample (a torn last line
// above all) and thins it; rewrites it, atomically, only when that changed
// something. An unreadable log is kept aside and a new one begun.
bool HistoryWriter::rewrite_thinned(const std::string& battery, Log& log, std::int64_t now) {
    const std::string path = history_path(dir_, battery);
    std::string text, why;
    const int err = read_regular_file(path.c_str(), kMaxBytes, text, &why);
    std::vector<Sample> samples;
    // A missing log counts as changed, so that a file holding just the header is created; the open
    // for appending further down does not create one.
    bool changed = err == ENOENT;
    if (err == 0 && has_header(text)) {
        Parsed p = parse_log(text, 0);
        samples = thin(p.samples, now, policy_);
        // Thinning only removes samples, so equal counts mean that nothing was dropped.
        changed = p.torn || p.skipped > 0 || samples.size() != p.samples.size();
    } else if (err != ENOENT) {
        if (err == 0) why = "no header line";
        std::string aside;
        const int moveErr = move_aside(path, aside);
        if (moveErr != 0) {
            said_failure(log, path, moveErr, "move aside the unreadable");
            return false;
        }
        std::fprintf(stderr, "%s: battery history %s is unreadable (%s); kept it as %s and started a new one\n",
                     program_.c_str(), path.c_str(), why.empty() ? "?" : why.c_str(), aside.c_str());
        changed = true;
    }
    log.thinned = text.size();
    // With nothing changed the open descriptor still points at the right file. On a first open it
    // is -1, and the code goes on to open the log.
    if (log.fd >= 0 && !changed) return true;
    if (changed) {
        std::string out = kHeader;
        for (const Sample& s : samples) out += format_line(s);
        const std::string tmp = path + ".tmp";
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        int werr = fd < 0 ? errno : write_all(fd, out.data(), out.size());
        // The data must reach the disk before the rename, or a crash could leave the log's name on
        // an incomplete file.
        if (werr == 0 && ::fsync(fd) != 0) werr = errno;
        if (fd >= 0) ::close(fd);
        if (werr == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) werr = errno;
        if (werr != 0) {
            ::unlink(tmp.c_str());
            said_failure(log, path, werr, "write");
            return false;
        }
        sync_dir(dir_);
        bytes_ += out.size();
        log.thinned = out.size();
    }
    // After a rename the old descriptor still refers to the replaced file, and lines appended
    // there would vanish with it.
    if (log.fd >= 0) ::close(log.fd);
    log.fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (log.fd < 0) {
        said_failure(log, path, errno, "open");
        return false;
    }
    return true;
}

bool HistoryWriter::open_log(const std::string& battery, Log& log, std::int64_t now) {
    // Reset before the attempt: if a rewrite fails while the old descriptor is still open, the
    // next appends go on with it, and thinning waits until enough has been appended again.
    log.appended = 0;
    return rewrite_thinned(battery, log, now);
}

bool HistoryWriter::append(const std::string& battery, const Sample& s) {
    // The first use of a name creates an entry with fd -1, which sends the first append through
    // open_log.
    Log& log = logs_[battery];
    // A log that was 200 KB after thinning is thinned again after 200 KB more; one of 10 KB waits
    // for the 64 KB minimum.
    const bool thinDue = log.appended >= std::max(kThinAfterBytes, log.thinned);
    // The sample's own time serves as now for the thinning, so ages are measured from the newest
    // sample and not from the system clock.
    if ((log.fd < 0 || thinDue) && !open_log(battery, log, s.time)) return false;
    const std::string line = format_line(s);
    struct stat st;
    // The size before the write is where this line starts, as the folder lock leaves no other
    // writer. If it cannot be learned, -1 turns off the truncation below.
    const off_t before = ::fstat(log.fd, &st) == 0 ? st.st_size : -1;
    int err = write_all(log.fd, line.data(), line.size());
    if (err != 0) {
        // A part of the line is worse than none: the next one would join it.
        if (before >= 0 && ::ftruncate(log.fd, before) != 0 && err == 0) err = errno;
        said_failure(log, history_path(dir_, battery), err, "write");
        return false;
    }
    log.failing = false;
    log.appended += line.size();
    bytes_ += line.size();
    return true;
}

}  // namespace osp::rt::history
