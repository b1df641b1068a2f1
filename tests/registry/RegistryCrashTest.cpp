// SPDX-License-Identifier: MIT
// A save killed at any moment leaves either the old or the new file, whole.
#include "registry/RegistryStore.h"

#include "TempDir.h"

using osp::test::TempDir;

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using osp::rt::RegistryStore;
using Values = std::map<std::u16string, std::u16string>;

namespace {

// Big enough that a save takes several writes; every value differs between
// the two contents so that a mix of them would show.
Values content(char16_t fill) {
    Values v;
    for (int i = 0; i < 4; ++i) {
        std::u16string value(16 * 1024, fill);
        value += u"\n=\\\U0001F50B";
        value.push_back(static_cast<char16_t>(0xD800 + i));
        v[u"key" + std::u16string(1, static_cast<char16_t>(u'0' + i))] = value;
    }
    return v;
}

// Tells the parent through ready when the first save starts, so that the
// kill lands among saves rather than before them.
[[noreturn]] void save_forever(RegistryStore& store, int ready, const Values& a, const Values& b) {
    if (::write(ready, "s", 1) != 1) ::_exit(1);
    for (bool useA = false;; useA = !useA) {
        for (const auto& [key, value] : useA ? a : b) {
            if (!store.set(key, value)) store.add(key, value);
        }
        if (store.save() != 0) ::_exit(1);
    }
}

}  // namespace

TEST(RegistryCrash, KilledSavesLeaveOldOrNewContent) {
    TempDir dir;
    const Values a = content(u'a'), b = content(u'b');
    {
        RegistryStore first(dir.path());
        for (const auto& [key, value] : a) first.add(key, value);
        ASSERT_EQ(first.save(), 0);
    }

    RegistryStore writer(dir.path());  // parsed once, copied into each child
    std::mt19937 random(12345);
    // A save with its fsyncs takes a few ms here: the delays reach over
    // several of them, so kills land in every step of one.
    std::uniform_int_distribution<int> delayUs(0, 10000);
    int temps = 0, sawB = 0;
    for (int round = 0; round < 200; ++round) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) save_forever(writer, pipeFds[1], a, b);
        ::close(pipeFds[1]);
        char started = 0;
        const bool ready = ::read(pipeFds[0], &started, 1) == 1;
        ::close(pipeFds[0]);
        ::usleep(static_cast<useconds_t>(delayUs(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(ready && WIFSIGNALED(status)) << "the saving child stopped by itself in round " << round;

        for (const std::string& name : dir.list()) temps += name.rfind("registry.ini.tmp.", 0) == 0;
        RegistryStore check(dir.path());
        ASSERT_TRUE(check.values() == a || check.values() == b) << "round " << round;
        sawB += check.values() == b;
        const std::vector<std::string> left = dir.list();
        ASSERT_EQ(left, (std::vector<std::string>{"registry.ini", "registry.lock"})) << "round " << round;
    }
    // Not asserted (timing decides), but shows the kills landed mid-save.
    RecordProperty("interrupted_saves", temps);
    RecordProperty("rounds_ending_on_new_content", sawB);
    std::printf("interrupted saves left a temp file %d times; %d rounds ended on the new content\n", temps, sawB);
}
