// SPDX-License-Identifier: MIT
// Two processes saving the same registry as fast as they can: the lock and
// the atomic rename leave a file that reads whole and is exactly what one of
// them saved last.
#include "Scratch.h"
#include "registry/RegistryStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kSaves = 10000;

std::u16string utf16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The shared key alternates between two long values per process, so a torn
// or interleaved write would not parse or would not match its own key.
std::u16string shared_value(int process, int i) {
    std::string head = "p";
    head += std::to_string(process);
    head += '-';
    head += std::to_string(i);
    head += '-';
    return utf16(head) + std::u16string(3000, static_cast<char16_t>(i % 2 ? u'x' + process : u'a' + process));
}

[[noreturn]] void save_many(const std::string& dir, int process) {
    osp::rt::RegistryStore store(dir);
    const std::u16string own = utf16("only" + std::to_string(process));
    store.add(u"shared", u"");
    store.add(own, u"");
    for (int i = 0; i < kSaves; ++i) {
        store.set(u"shared", shared_value(process, i));
        store.set(own, utf16(std::to_string(i)));
        if (store.save() != 0) ::_exit(1);
    }
    ::_exit(0);
}

}  // namespace

TEST(RegistryRace, TwoProcessesSavingTenThousandTimesEachLeaveAWholeFile) {
    // fsync costs nothing on a tmpfs; what is checked here is the locking.
    Scratch dir(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "");
    const auto begin = std::chrono::steady_clock::now();
    pid_t pids[2];
    for (int p = 0; p < 2; ++p) {
        pids[p] = ::fork();
        ASSERT_GE(pids[p], 0);
        if (pids[p] == 0) save_many(dir.path(), p);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed, status " << status;
    }
    std::printf("%d saves in %.1f s\n", 2 * kSaves,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());

    std::map<std::u16string, std::u16string> left;
    ASSERT_TRUE(dir.registry(left)) << "the file does not read whole";
    const std::u16string shared = left[u"shared"];
    const int last = shared.size() > 2 && shared[0] == u'p' ? shared[1] - u'0' : -1;
    ASSERT_TRUE(last == 0 || last == 1) << "no process's value under the shared key";
    // Whoever saved last did so with its final values, both keys from one save.
    EXPECT_EQ(shared, shared_value(last, kSaves - 1));
    EXPECT_EQ(left[utf16("only" + std::to_string(last))], utf16(std::to_string(kSaves - 1)));
    EXPECT_TRUE(dir.temporaries().empty());
}
