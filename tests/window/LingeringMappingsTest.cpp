// SPDX-License-Identifier: MIT
// What a window put away hands back of the libraries that stay mapped: the
// pages of mappings made since the look before, read from their files, go;
// a page copied and written (as a relocation is) keeps what was written; a
// mapping that was there before keeps its pages.
#include "display/window/LingeringMappings.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

using osp::rt::LingeringMappings;

const std::size_t kPage = std::size_t(sysconf(_SC_PAGESIZE));
constexpr int kPages = 8;

// A file of kPages pages, page i filled with the byte 'a' + i, mapped
// privately and every page read.
struct MappedFile {
    explicit MappedFile(const std::string& path) {
        std::string bytes;
        for (int i = 0; i < kPages; ++i) bytes.append(kPage, char('a' + i));
        std::ofstream(path, std::ios::binary) << bytes;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        void* p = mmap(nullptr, kPage * kPages, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
        close(fd);
        data = p == MAP_FAILED ? nullptr : static_cast<volatile char*>(p);
        for (int i = 0; data && i < kPages; ++i) sum += data[i * kPage];
    }
    ~MappedFile() {
        if (data) munmap(const_cast<char*>(data), kPage * kPages);
    }
    volatile char* data = nullptr;
    int sum = 0;
};

// Rss and Anonymous (kB) of the mapping that starts at p, from /proc/self/smaps.
struct Resident {
    long rss = -1, anonymous = -1;
};
Resident resident(const volatile char* p) {
    std::ifstream smaps("/proc/self/smaps");
    char start[32];
    std::snprintf(start, sizeof start, "%lx-", reinterpret_cast<unsigned long>(p));
    Resident r;
    bool in = false;
    for (std::string line; std::getline(smaps, line);) {
        if (line.find('-') < line.find(' ') && line.find(':') > line.find(' ')) in = line.rfind(start, 0) == 0;
        if (in && line.rfind("Rss:", 0) == 0) r.rss = std::stol(line.substr(4));
        if (in && line.rfind("Anonymous:", 0) == 0) r.anonymous = std::stol(line.substr(10));
    }
    return r;
}

TEST(LingeringMappings, HandsBackTheFilesPagesOfNewMappingsAndKeepsCopiesAndOlderMappings) {
    osp::test::TempDir dir("lingering");
    MappedFile older(dir / "older");
    ASSERT_TRUE(older.data);
    const LingeringMappings lingering;
    MappedFile newer(dir / "newer");
    ASSERT_TRUE(newer.data);
    newer.data[3 * kPage] = 'W';  // copied from the file, as a relocated page is
    const long pageKb = long(kPage / 1024);
    ASSERT_EQ(resident(newer.data).rss, kPages * pageKb);

    const LingeringMappings::HandedBack done = lingering.hand_back();
    EXPECT_GE(done.mappings, 1u);
    const Resident after = resident(newer.data);
    EXPECT_EQ(after.rss, pageKb) << "only the written page stays";
    EXPECT_EQ(after.anonymous, pageKb);
    EXPECT_EQ(resident(older.data).rss, kPages * pageKb) << "a mapping from before the look was handed back";

    // Read again, each page is what it was: the file's, or what was written.
    for (int i = 0; i < kPages; ++i) EXPECT_EQ(newer.data[i * kPage], i == 3 ? 'W' : char('a' + i)) << "page " << i;
}

TEST(LingeringMappings, ReadsFileMappingsFromTheMapsFormat) {
    const std::string maps =
        "55d0c0000000-55d0c0021000 rw-p 00000000 00:00 0                          [heap]\n"
        "7f0000000000-7f0000004000 r--p 00002000 fe:00 1234                       /usr/lib/libx.so.1\n"
        "7f0000004000-7f0000006000 rw-p 00000000 00:00 0 \n"
        "7f0000006000-7f0000007000 r--s 00000000 00:05 99                         /memfd:pool (deleted)\n"
        "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0                  [vsyscall]\n";
    const std::vector<LingeringMappings::Mapping> got = LingeringMappings::parse(maps);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].start, 0x7f0000000000u);
    EXPECT_EQ(got[0].end, 0x7f0000004000u);
    EXPECT_EQ(got[0].offset, 0x2000u);
    EXPECT_EQ(got[0].inode, 1234u);
    EXPECT_EQ(got[0].devMajor, 0xfeu);
    EXPECT_EQ(got[0].devMinor, 0u);
    EXPECT_EQ(got[1].inode, 99u);
}

}  // namespace
