#include "registry/RegistryStore.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using osp::rt::RegistryStore;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

int count_lines(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

TEST(RegistryStore, SetAddGetRemove)
{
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

TEST(RegistryStore, PersistsAcrossInstancesAndMakesItsFolder)
{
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

TEST(RegistryStore, MissingFileIsEmptyAndSilent)
{
    TempDir dir;
    CaptureStderr();
    RegistryStore store(dir.path());
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_TRUE(store.values().empty());
    EXPECT_FALSE(dir.exists("registry.ini"));  // reading creates nothing
}

TEST(RegistryStore, UnreadableFileIsKeptAsideNumbered)
{
    TempDir dir;
    const std::string broken[] = {
        "GetColour=Bl\xff" "e\n",   // invalid UTF-8
        "GetColour\n",             // no '='
        "GetColour=\\x\n",         // bad escape
        "a=1\na=2\n",              // duplicate key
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

TEST(RegistryStore, FolderInPlaceOfTheFileIsKeptAside)
{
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

TEST(RegistryStore, FolderThatCannotBeMadeFailsSaveWithOneLine)
{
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

TEST(RegistryStore, ReadOnlyFolderFailsSaveAndKeepsTheFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder anyway";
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

TEST(RegistryStore, FailedSaveRemovesItsTempAndKeepsTheOldFile)
{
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

TEST(RegistryStore, LeftoverTempsAreRemovedAtStart)
{
    TempDir dir;
    dir.write("registry.ini", "# osp registry 1\nk=v\n");
    dir.write("registry.ini.tmp.1234.00ff00ff00ff00ff", "k=half writ");
    dir.write("registry.ini.tmp.", "");
    dir.write("registry.ini.broken", "k");
    dir.write("other.tmp.1", "not ours");
    RegistryStore store(dir.path());
    EXPECT_EQ(store.values().size(), 1u);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"other.tmp.1", "registry.ini", "registry.ini.broken",
                                                    "registry.lock"}));
}
