// SPDX-License-Identifier: MIT
#include "registry/RegistryStore.h"

#include "TempDir.h"

using osp::test::TempDir;

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using osp::rt::RegistryStore;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

int count_lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

TEST(RegistryStore, SetAddGetRemove) {
    TempDir dir;
    RegistryStore store(dir.path());
    std::u16string value = u"untouched";
    EXPECT_FALSE(store.get(u"GetColour", value));
    EXPECT_EQ(value, u"untouched");

    EXPECT_FALSE(store.set(u"GetColour", u"Blue"));  // absent: stores nothing
    EXPECT_FALSE(store.contains(u"GetColour"));
    EXPECT_TRUE(store.add(u"GetColour", u"Blue"));
    EXPECT_FALSE(store.add(u"GetColour", u"Red"));  // present: keeps the old value
    ASSERT_TRUE(store.get(u"GetColour", value));
    EXPECT_EQ(value, u"Blue");
    EXPECT_TRUE(store.set(u"GetColour", u"Violet"));
    ASSERT_TRUE(store.get(u"GetColour", value));
    EXPECT_EQ(value, u"Violet");

    EXPECT_TRUE(store.remove(u"GetColour"));
    EXPECT_FALSE(store.remove(u"GetColour"));
    EXPECT_TRUE(store.values().empty());
}

TEST(RegistryStore, PersistsAcrossInstancesAndMakesItsFolder) {
    TempDir dir;
    const std::string data = dir / "config/osp/app";
    const std::u16string awkward{u'k', u'=', u'\n', 0xD800, u'\\'};
    {
        RegistryStore store(data);
        store.add(u"GetColour", u"Red");
        store.add(awkward, u"\U0001F50B\r\n=");
        ASSERT_EQ(store.save(), 0);
        EXPECT_EQ(store.file_path(), data + "/registry.ini");
    }
    RegistryStore again(data);
    EXPECT_EQ(again.values().size(), 2u);
    std::u16string value;
    ASSERT_TRUE(again.get(awkward, value));
    EXPECT_EQ(value, u"\U0001F50B\r\n=");

    // A removal is saved too; only the lock file stays beside the registry.
    again.remove(awkward);
    ASSERT_EQ(again.save(), 0);
    EXPECT_EQ(RegistryStore(data).values().size(), 1u);
    struct stat st;
    ASSERT_EQ(::stat((data + "/registry.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RegistryStore, MissingFileIsEmptyAndSilent) {
    TempDir dir;
    CaptureStderr();
    RegistryStore store(dir.path());
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_TRUE(store.values().empty());
    EXPECT_FALSE(dir.exists("registry.ini"));  // reading creates nothing
}

TEST(RegistryStore, UnreadableFileIsKeptAsideNumbered) {
    TempDir dir;
    const std::string broken[] = {
        "GetColour=Bl\xff"
        "e\n",              // invalid UTF-8
        "GetColour\n",      // no '='
        "GetColour=\\x\n",  // bad escape
        "a=1\na=2\n",       // duplicate key
    };
    const char* aside[] = {"registry.ini.broken", "registry.ini.broken.1", "registry.ini.broken.2",
                           "registry.ini.broken.3"};
    for (int i = 0; i < 4; ++i) {
        dir.write("registry.ini", broken[i]);
        CaptureStderr();
        RegistryStore store(dir.path());
        const std::string err = GetCapturedStderr();
        EXPECT_TRUE(store.values().empty()) << i;
        EXPECT_EQ(count_lines(err), 1) << err;
        EXPECT_NE(err.find(dir / aside[i]), std::string::npos) << err;
        EXPECT_EQ(dir.read(aside[i]), broken[i]);  // never overwritten by a later one
        EXPECT_FALSE(dir.exists("registry.ini"));
    }
    EXPECT_EQ(dir.read("registry.ini.broken"), broken[0]);

    // Saving afterwards writes a fresh file and leaves the kept ones alone.
    RegistryStore store(dir.path());
    store.add(u"GetColour", u"Green");
    ASSERT_EQ(store.save(), 0);
    EXPECT_EQ(RegistryStore(dir.path()).values().size(), 1u);
    EXPECT_EQ(dir.read("registry.ini.broken.3"), broken[3]);
}

TEST(RegistryStore, FolderInPlaceOfTheFileIsKeptAside) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "registry.ini").c_str(), 0700), 0);
    dir.write("registry.ini/inside", "x");
    CaptureStderr();
    RegistryStore store(dir.path());
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(count_lines(err), 1) << err;
    EXPECT_EQ(dir.read("registry.ini.broken/inside"), "x");
    store.add(u"k", u"v");
    EXPECT_EQ(store.save(), 0);
}

TEST(RegistryStore, FolderThatCannotBeMadeFailsSaveWithOneLine) {
    TempDir dir;
    dir.write("plain-file", "");
    CaptureStderr();
    RegistryStore store(dir / "plain-file/sub");
    store.add(u"k", u"v");
    const int err = store.save();
    const std::string message = GetCapturedStderr();
    EXPECT_EQ(err, ENOTDIR);
    EXPECT_EQ(count_lines(message), 1) << message;
    EXPECT_NE(message.find(dir / "plain-file/sub/registry.ini"), std::string::npos) << message;
    EXPECT_NE(message.find("Not a directory"), std::string::npos) << message;
}

TEST(RegistryStore, ReadOnlyFolderFailsSaveAndKeepsTheFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder anyway";
    TempDir dir;
    {
        RegistryStore store(dir.path());
        store.add(u"k", u"old");
        ASSERT_EQ(store.save(), 0);
    }
    ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
    CaptureStderr();
    RegistryStore store(dir.path());
    store.set(u"k", u"new");
    EXPECT_EQ(store.save(), EACCES);
    EXPECT_EQ(count_lines(GetCapturedStderr()), 1);
    ::chmod(dir.path().c_str(), 0700);
    std::u16string value;
    ASSERT_TRUE(RegistryStore(dir.path()).get(u"k", value));
    EXPECT_EQ(value, u"old");
}

TEST(RegistryStore, FailedSaveRemovesItsTempAndKeepsTheOldFile) {
    TempDir dir;
    RegistryStore store(dir.path());
    store.add(u"k", u"v");
    // A non-empty folder appearing in the file's place makes the rename fail.
    ASSERT_EQ(::mkdir((dir / "registry.ini").c_str(), 0700), 0);
    dir.write("registry.ini/keep", "kept");
    CaptureStderr();
    EXPECT_NE(store.save(), 0);
    EXPECT_EQ(count_lines(GetCapturedStderr()), 1);
    EXPECT_EQ(dir.read("registry.ini/keep"), "kept");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"registry.ini", "registry.lock"}));
}

TEST(RegistryStore, LeftoverTempsAreRemovedAtStart) {
    TempDir dir;
    dir.write("registry.ini", "# osp registry 1\nk=v\n");
    dir.write("registry.ini.tmp.1234.00ff00ff00ff00ff", "k=half writ");
    dir.write("registry.ini.tmp.", "");
    dir.write("registry.ini.broken", "k");
    dir.write("other.tmp.1", "not ours");
    RegistryStore store(dir.path());
    EXPECT_EQ(store.values().size(), 1u);
    EXPECT_EQ(dir.list(),
              (std::vector<std::string>{"other.tmp.1", "registry.ini", "registry.ini.broken", "registry.lock"}));
}

// Whatever sits where registry.ini should be is read without waiting (the
// alarm turns a blocked open into a failure rather than a hang) and, unless
// it is a regular file, kept aside as unreadable like a broken file.
TEST(RegistryStore, FifoOrDeviceInPlaceOfTheFileIsKeptAsideAtOnce) {
    alarm(60);
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "registry.ini").c_str(), 0600), 0);
    CaptureStderr();
    RegistryStore fromFifo(dir.path());
    std::string err = GetCapturedStderr();
    EXPECT_TRUE(fromFifo.values().empty());
    EXPECT_EQ(count_lines(err), 1) << err;
    EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
    struct stat st;
    ASSERT_EQ(::lstat((dir / "registry.ini.broken").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A link to a device: the link is moved aside, the device left alone.
    ASSERT_EQ(::symlink("/dev/zero", (dir / "registry.ini").c_str()), 0);
    CaptureStderr();
    RegistryStore fromDevice(dir.path());
    err = GetCapturedStderr();
    EXPECT_EQ(count_lines(err), 1) << err;
    ASSERT_EQ(::lstat((dir / "registry.ini.broken.1").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    alarm(0);
    fromDevice.add(u"k", u"v");
    EXPECT_EQ(fromDevice.save(), 0);
}

// Another process holding registry.lock (`flock registry.lock sleep 60`):
// start-up reads the file at once and leaves the folder's tidying for later;
// a save gives up after its wait with one line naming the lock.
TEST(RegistryStore, LockHeldElsewhereDelaysNeitherStartNorReadingAndFailsTheSave) {
    TempDir dir;
    dir.write("registry.ini", "# osp registry 1\nGetColour=Blue\n");
    dir.write("registry.ini.tmp.1.0123456789abcdef", "half");
    const int holder = ::open((dir / "registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);  // a second open file: conflicts with the store's own

    alarm(60);
    CaptureStderr();
    RegistryStore store(dir.path());
    EXPECT_EQ(GetCapturedStderr(), "");
    alarm(0);
    std::u16string value;
    ASSERT_TRUE(store.get(u"GetColour", value));
    EXPECT_EQ(value, u"Blue");
    EXPECT_TRUE(dir.exists("registry.ini.tmp.1.0123456789abcdef"));  // not tidied under another's lock

    store.set(u"GetColour", u"Red");
    store.set_lock_wait(std::chrono::milliseconds(100));
    CaptureStderr();
    EXPECT_EQ(store.save(), EWOULDBLOCK);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(count_lines(err), 1) << err;
    EXPECT_NE(err.find("another instance holds " + (dir / "registry.lock")), std::string::npos) << err;
    EXPECT_EQ(dir.read("registry.ini"), "# osp registry 1\nGetColour=Blue\n");

    // A broken file is not moved aside under another's lock: that could move
    // the file its save has just put there.
    dir.write("registry.ini", "no separator\n");
    CaptureStderr();
    EXPECT_TRUE(RegistryStore(dir.path()).values().empty());
    const std::string broken = GetCapturedStderr();
    EXPECT_EQ(count_lines(broken), 1) << broken;
    EXPECT_NE(broken.find("left it in place"), std::string::npos) << broken;
    EXPECT_EQ(dir.read("registry.ini"), "no separator\n");
    EXPECT_FALSE(dir.exists("registry.ini.broken"));

    ::close(holder);
    EXPECT_EQ(store.save(), 0);
    ASSERT_TRUE(RegistryStore(dir.path()).get(u"GetColour", value));
    EXPECT_EQ(value, u"Red");
    EXPECT_FALSE(dir.exists("registry.ini.tmp.1.0123456789abcdef"));  // the next start tidies
}

// A registry.ini that is a symbolic link stays one: the save goes to the
// file it points at, in that file's folder, which keeps its mode.
TEST(RegistryStore, SaveWritesThroughASymlinkAndKeepsTheMode) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "data").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir / "dotfiles").c_str(), 0700), 0);
    struct Case {
        const char* link;
        const char* target;
        mode_t mode;
    };  // mode 0: no file yet
    const Case cases[] = {
        {"../dotfiles/zelvora.ini", "dotfiles/zelvora.ini", 0644},
        {"ABSOLUTE", "dotfiles/abs.ini", 0640},
        {"../dotfiles/new.ini", "dotfiles/new.ini", 0},  // dangling: the save makes it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const std::string target = dir / c.target;
        const std::string link = std::string(c.link) == "ABSOLUTE" ? target : c.link;
        ::unlink((dir / "data/registry.ini").c_str());
        ASSERT_EQ(::symlink(link.c_str(), (dir / "data/registry.ini").c_str()), 0);
        if (c.mode != 0) {
            dir.write(c.target, "# osp registry 1\nGetColour=Blue\n");
            ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
        }
        RegistryStore store(dir / "data");
        EXPECT_EQ(store.values().size(), c.mode != 0 ? 1u : 0u);
        store.add(u"GetColour", u"Green");
        store.set(u"GetColour", u"Green");
        ASSERT_EQ(store.save(), 0);

        struct stat st;
        ASSERT_EQ(::lstat((dir / "data/registry.ini").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode != 0 ? c.mode : 0600u);
        EXPECT_EQ(dir.read(c.target), "# osp registry 1\nGetColour=Green\n");
        std::u16string value;
        ASSERT_TRUE(RegistryStore(dir / "data").get(u"GetColour", value));
        EXPECT_EQ(value, u"Green");
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir / "dotfiles"))
        EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
}
