// SPDX-License-Identifier: MIT
// The log on disk: its lines, its thinning, and what a crash, a full disk,
// a broken file or a second writer do to it.
#include "TempDir.h"

#include "services/history/HistoryLog.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace osp::rt::history;
using osp::rt::power::PowerState;
using osp::test::TempDir;

namespace {

// Only time, level and state vary. The energy stays at 25000000 whatever the level, so the two
// need not agree, and equal arguments give equal samples, which the tests use to compare what they
// read back.
Sample sample_at(std::int64_t t, int level = 50, PowerState state = PowerState::Discharging) {
    Sample s;
    s.time = t;
    s.level = level;
    s.state = state;
    s.now = 25000000;
    s.full = 50000000;
    s.design = 60000000;
    s.rate = 7000000;
    return s;
}

// Standard error into a pipe until take().
class StderrPipe {
public:
    // The flush sends text already buffered to the real standard error, so that take() returns
    // only what was written after this point.
    StderrPipe() {
        std::fflush(stderr);
        if (::pipe(fds_) != 0) std::abort();
        saved_ = ::dup(2);
        ::dup2(fds_[1], 2);
    }
    // To be called once. Nothing reads the pipe before this, so the text caught has to fit the
    // pipe's buffer or the writer would block.
    std::string take() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        ::close(fds_[1]);
        std::string out;
        char buf[4096];
        // Ends when read returns 0, which happens only because both write ends, descriptor 2 and
        // fds_[1], were closed above; with one left open this would wait for ever.
        for (ssize_t n; (n = ::read(fds_[0], buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
        ::close(fds_[0]);
        return out;
    }

private:
    int fds_[2] = {-1, -1};
    int saved_ = -1;
};

// Gives an empty string for a file that cannot be opened.
std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HistoryLine, WholeSamplesComeBackAndAnythingElseIsRefused) {
    Sample full = sample_at(1766318400, 60);
    full.cycles = 212;
    full.peripherals = {{"MX Anywhere 3", 40}, {"kbd", 100}};
    // The other extreme from full: no energy figures and an unknown state, so the fields that may
    // be absent make the round trip too.
    Sample bare;
    bare.time = 5;
    bare.energy = false;
    bare.state = PowerState::Unknown;
    for (const Sample& s : {full, bare, sample_at(1, 100, PowerState::Full)}) {
        std::string line = format_line(s);
        ASSERT_EQ(line.back(), '\n');
        // parse_line takes a line without its newline, while format_line ends with one.
        line.pop_back();
        Sample back;
        ASSERT_TRUE(parse_line(line, back)) << line;
        Sample want = s;
        // A name is one word of the line.
        for (auto& p : want.peripherals)
            for (char& c : p.first)
                if (c == ' ') c = '_';
        EXPECT_EQ(back, want) << line;
    }
    // Each line breaks the format in its own way: too few or too many fields, a level over 100, an
    // unknown state or unit, a negative figure, a doubled or trailing space, a peripheral without
    // a name, a comma with nothing after it, a time that is no number.
    for (const char* bad :
         {"", "1766318400 60 D Wh 3000", "1766318400 60 D Wh 1 2 3 4 5 -x", "1766318400 60 D Wh 1 2 3 4 5 - extra",
          "1766318400 101 D Wh - - - - - -", "1766318400 60 X Wh - - - - - -", "1766318400 60 D mAh - - - - - -",
          "1766318400 60 D Wh -1 - - - - -", "1766318400  60 D Wh - - - - - -", "1766318400 60 D Wh - - - - - - ",
          "1766318400 60 D Wh - - - - - a=1,", "1766318400 60 D Wh - - - - - =1", "x 60 D Wh - - - - - -"}) {
        Sample s;
        EXPECT_FALSE(parse_line(bad, s)) << '"' << bad << '"';
    }
}

TEST(HistoryThinning, KeepsAWeekWholeThenAnHourThenADay) {
    // A whole number of days, so the age limits fall on midnights. With the samples half a minute
    // off, none lies exactly on a limit: the ages are 30 s, 90 s and so on.
    const std::int64_t now = 400 * 86400;
    std::vector<Sample> samples;
    // A sample a minute for 200 days (half a minute off the hour), charging
    // two hours a day.
    for (std::int64_t t = now - 200 * 86400 + 30; t < now; t += 60)
        samples.push_back(sample_at(t, 50, t % 86400 < 7200 ? PowerState::Charging : PowerState::Discharging));
    const ThinPolicy policy;
    const std::vector<Sample> kept = thin(samples, now, policy);
    // Counts ages from fromAge up to but not including toAge, so neighbouring ranges never count a
    // sample twice.
    auto count = [&](std::int64_t fromAge, std::int64_t toAge) {
        return std::count_if(kept.begin(), kept.end(),
                             [&](const Sample& s) { return now - s.time >= fromAge && now - s.time < toAge; });
    };
    EXPECT_EQ(count(0, policy.keepAllSeconds), 7 * 1440) << "the last week as written";
    // One an hour, and each start and end of a charge (on the hour here).
    EXPECT_EQ(count(policy.keepAllSeconds, policy.hourlySeconds), (90 - 7) * 24);
    // State changes are not kept at this age: each of these 110 days had a charge that ended at
    // 02:00, yet one sample a day is left. The 1000 days only need to reach past the oldest
    // sample.
    EXPECT_EQ(count(policy.hourlySeconds, 1000 * 86400), 200 - 90) << "one a day";
    EXPECT_EQ(thin(kept, now, policy), kept) << "thinning again changes nothing";
    // State changes inside an hour stay, so the charges do.
    std::vector<Sample> wavering;
    // Six samples from 0 to 3000 s lie in one hour, and 30 days later they are in the hourly
    // range, which alone would leave one. Each differs in state from the one before it, so all six
    // stay.
    for (int i = 0; i < 6; ++i)
        wavering.push_back(sample_at(i * 600, 50, i % 2 ? PowerState::Charging : PowerState::Discharging));
    EXPECT_EQ(thin(wavering, 30 * 86400, policy).size(), 6u);
}

class HistoryWriterTest : public ::testing::Test {
protected:
    TempDir dir{"osp-history"};
    std::string log() const { return history_path(dir.path(), "BAT0"); }
};

TEST_F(HistoryWriterTest, AppendsLinesThatAReaderGetsBackInOrder) {
    std::string why;
    auto w = HistoryWriter::open(dir.path(), "zelvora", &why);
    ASSERT_TRUE(w) << why;
    // Times 1000, 1600, 2200, 2800 and 3400 with levels 90 down to 86, hence the last sample
    // expected below and the three found from 2200 on, the limit itself included.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(w->append("BAT0", sample_at(1000 + i * 600, 90 - i)));
    ASSERT_TRUE(w->append("BAT1", sample_at(1000, 10)));
    EXPECT_EQ(history_batteries(dir.path()), (std::vector<std::string>{"BAT0", "BAT1"}));
    HistoryRead r = read_history(log());
    ASSERT_EQ(r.samples.size(), 5u);
    EXPECT_EQ(r.samples[4], sample_at(3400, 86));
    EXPECT_EQ(read_history(log(), 2200).samples.size(), 3u) << "since";
    // A log that does not exist is told by its own flag, so that a reader can tell it from one it
    // cannot read.
    EXPECT_TRUE(read_history(history_path(dir.path(), "BAT9")).missing);
    // The count covers every log of this writer, header lines included.
    EXPECT_EQ(w->bytes_written(), file_text(log()).size() + file_text(history_path(dir.path(), "BAT1")).size());
}

TEST_F(HistoryWriterTest, ASecondWriterIsRefusedAndSaysWhy) {
    std::string why;
    auto first = HistoryWriter::open(dir.path(), "zelvora", &why);
    ASSERT_TRUE(first) << why;
    // Both writers are in one process, so the lock has to belong to the open writer. An fcntl
    // record lock, which belongs to the process, would let the second one in.
    EXPECT_FALSE(HistoryWriter::open(dir.path(), "zelvora", &why));
    EXPECT_NE(why.find("another instance writes the battery history in " + dir.path()), std::string::npos) << why;
    first.reset();
    EXPECT_TRUE(HistoryWriter::open(dir.path(), "zelvora", &why)) << "free again once the first is gone";
}

TEST_F(HistoryWriterTest, ATornLastLineIsSkippedAndMendedByTheNextWriter) {
    {
        // The block ends this writer's life and frees its lock; the open further down would be
        // refused otherwise.
        auto w = HistoryWriter::open(dir.path(), "zelvora", nullptr);
        w->append("BAT0", sample_at(1000));
        w->append("BAT0", sample_at(1600));
    }
    const std::string whole = file_text(log());
    // A complete line that is no sample, then the first 17 characters of a real one with no
    // newline, as a write cut short leaves it.
    std::ofstream(log(), std::ios::app) << "garbage in the middle\n" << format_line(sample_at(2200)).substr(0, 17);
    HistoryRead r = read_history(log());
    EXPECT_EQ(r.samples.size(), 2u);
    EXPECT_EQ(r.skipped, 1) << "the foreign line; the torn one is not counted";
    auto w = HistoryWriter::open(dir.path(), "zelvora", nullptr);
    ASSERT_TRUE(w->append("BAT0", sample_at(2800)));
    // Mending drops the foreign line along with the torn one: the file is byte for byte the two
    // whole samples and the new line.
    EXPECT_EQ(file_text(log()), whole + format_line(sample_at(2800)));
}

TEST_F(HistoryWriterTest, AnUnreadableLogIsKeptAsideAndANewOneBegun) {
    dir.write("BAT0.history", "this is not a history\n");
    auto w = HistoryWriter::open(dir.path(), "zelvora", nullptr);
    // The capture starts after open, so the message expected below has to come from the append,
    // the first time this log is touched for writing.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(w->append("BAT0", sample_at(1000)));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "zelvora: battery history " + log() + " is unreadable (no header line); kept it as " + log() +
                       ".broken and started a new one\n");
    EXPECT_EQ(dir.read("BAT0.history.broken"), "this is not a history\n");
    EXPECT_EQ(read_history(log()).samples.size(), 1u);
    // A folder in its place cannot be moved over the first one kept.
    std::filesystem::create_directory(dir / "BAT1.history");
    // With this name taken, the next one kept gets .broken.1, and the older file is not
    // overwritten.
    dir.write("BAT1.history.broken", "older");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(w->append("BAT1", sample_at(1000)));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("kept it as " + dir.path() + "/BAT1.history.broken.1"),
              std::string::npos);
    EXPECT_EQ(read_history(log()).error, "") << "the reader says nothing of others";
    EXPECT_NE(read_history(dir / "BAT0.history.broken").error, "");
}

TEST_F(HistoryWriterTest, AFullDiskLosesTheSamplesNotTheLogAndIsSaidOnce) {
    auto w = HistoryWriter::open(dir.path(), "zelvora", nullptr);
    ASSERT_TRUE(w->append("BAT0", sample_at(1000)));
    const std::string before = file_text(log());
    // Room for a part of a line only: the kernel's file size limit.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct sigaction ignore {
    }, saved{};
    // By default SIGXFSZ kills the process that writes past the limit; when it is ignored, the
    // write fails with EFBIG, the "File too large" expected below.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &saved);
    struct rlimit small = old;
    // Ten bytes are less than a line, so the write can leave a part of one behind. Only the soft
    // limit is lowered, since a lowered hard limit could not be raised again without privilege.
    small.rlim_cur = before.size() + 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit holds for every file: stderr goes to a pipe meanwhile.
    StderrPipe pipe;
    // The results are kept and checked only after the limit and standard error are restored, as a
    // failure printed here could run into either.
    const bool first = w->append("BAT0", sample_at(1600));
    const bool second = w->append("BAT0", sample_at(2200));
    const std::string err = pipe.take();
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &saved, nullptr);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    // Two appends failed, but the text is there once.
    EXPECT_EQ(err, "zelvora: cannot write the battery history " + log() +
                       ": File too large; samples are dropped until it can\n");
    EXPECT_EQ(file_text(log()), before) << "no part of a line is left";
    // The same writer recovers without being opened again; the samples at 1600 and 2200 stay lost,
    // so two are read.
    ASSERT_TRUE(w->append("BAT0", sample_at(2800)));
    EXPECT_EQ(read_history(log()).samples.size(), 2u);
}

TEST_F(HistoryWriterTest, AWriterKilledWhileAppendingLeavesEveryWholeLine) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto w = HistoryWriter::open(dir.path(), "zelvora", nullptr);
        // If open fails, the loop does not run and the child exits with 1, which the parent
        // notices at WIFSIGNALED. _exit skips the destructors, so the child cannot remove the
        // folder the parent still uses.
        for (std::int64_t t = 0; w; t += 60) w->append("BAT0", sample_at(t, int(t / 60 % 101)));
        _exit(1);
    }
    // Killed somewhere in the middle of its appends.
    for (int i = 0; i < 20000; ++i) {
        // Waits for 200000 bytes, enough for the thousand samples asked for below, and gives up
        // after 20000 sleeps of a millisecond, some 20 seconds.
        struct stat st {};
        if (::stat(log().c_str(), &st) == 0 && st.st_size > 200000) break;
        usleep(1000);
    }
    kill(child, SIGKILL);
    int status = 0;
    // Once the child is reaped, its lock is released and the file no longer grows, so what is read
    // next is final.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // As though the kill had come in the middle of a write.
    std::ofstream(log(), std::ios::app) << "123456 4";
    HistoryRead r = read_history(log());
    ASSERT_GT(r.samples.size(), 1000u);
    EXPECT_EQ(r.skipped, 0);
    for (std::size_t i = 0; i < r.samples.size(); ++i)
        ASSERT_EQ(r.samples[i].time, std::int64_t(i) * 60) << "a sample lost at " << i;
    // The lock went with the process: the next instance writes on.
    std::string why;
    auto w = HistoryWriter::open(dir.path(), "zelvora", &why);
    ASSERT_TRUE(w) << why;
    // Sample i has the time i * 60, so this is the time that follows the last whole one.
    const std::int64_t next = std::int64_t(r.samples.size()) * 60;
    ASSERT_TRUE(w->append("BAT0", sample_at(next)));
    HistoryRead after = read_history(log());
    EXPECT_EQ(after.samples.size(), r.samples.size() + 1);
    // The torn end was removed before the append; had the new line been joined to it, this would
    // count one skipped and the size would not have grown.
    EXPECT_EQ(after.skipped, 0);
}

}  // namespace
