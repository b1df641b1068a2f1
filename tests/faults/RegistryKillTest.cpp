// SPDX-License-Identifier: MIT
// A save killed (SIGKILL) at a random moment, over and over: the file holds
// the old or the new content whole every time, and the next start leaves no
// temporary file behind.
#include "SaveContents.h"
#include "Scratch.h"
#include "registry/RegistryStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using faults::Values;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A fork of a sanitized process costs ten times as much; 1000 would take 40 s.
constexpr int kKills = 500;
#else
constexpr int kKills = 1000;
#endif

void put(osp::rt::RegistryStore& store, const Values& values) {
    for (const auto& [key, value] : values) {
        if (!store.set(key, value)) store.add(key, value);
    }
}

// Says it is ready once its store is open, then saves A and B in turn until killed.
[[noreturn]] void save_until_killed(const std::string& dir, int ready, const Values& a, const Values& b) {
    osp::rt::RegistryStore store(dir);
    if (::write(ready, "r", 1) != 1) ::_exit(2);
    for (bool useA = true;; useA = !useA) {
        put(store, useA ? a : b);
        if (store.save() != 0) ::_exit(1);
    }
}

}  // namespace

TEST(RegistryKill, SavesKilledAtRandomMomentsLeaveOldOrNewAndNoTemporaries) {
    const unsigned seed = std::random_device{}();
    std::printf("registry kill seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> delayUs(0, 10000);

    Scratch dir;
    const Values a = faults::save_content(u'a'), b = faults::save_content(u'b');
    {
        osp::rt::RegistryStore first(dir.path());
        put(first, b);
        ASSERT_EQ(first.save(), 0);
    }
    const auto begin = std::chrono::steady_clock::now();
    int killedMidRun = 0;
    for (int i = 0; i < kKills; ++i) {
        SCOPED_TRACE("kill " + std::to_string(i) + ", seed " + std::to_string(seed));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            save_until_killed(dir.path(), fds[1], a, b);
        }
        ::close(fds[1]);
        char byte = 0;
        const bool ready = ::read(fds[0], &byte, 1) == 1;
        ::close(fds[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(ready) << "the saving process did not start";
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process stopped by itself (a save failed), status " << status;
        ++killedMidRun;

        Values left;
        ASSERT_TRUE(dir.registry(left)) << "the file does not read whole";
        ASSERT_TRUE(left == a || left == b) << "the file mixes two saves";

        osp::rt::RegistryStore next(dir.path());
        ASSERT_TRUE(dir.temporaries().empty()) << dir.temporaries().front() << " survived the next start";
        ASSERT_EQ(next.values(), left);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf("%d saves killed in %.1f s\n", killedMidRun, seconds);
}
