// SPDX-License-Identifier: MIT
#include "display/window/LingeringMappings.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>

#ifndef MADV_PAGEOUT
#define MADV_PAGEOUT 21  // Linux 5.4; older kernels say EINVAL
#endif

namespace osp::rt {

namespace {

// /proc/self/pagemap, one 64-bit word a page (Documentation/admin-guide/mm/pagemap.rst).
constexpr std::uint64_t kPresent = 1ull << 63;
constexpr std::uint64_t kFilePage = 1ull << 61;  // the file's own page, not a copy

int threads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
    return 0;  // unknown: taken as more than one
}

// Drops our mapping of the pages in [start, end) that are the file's own,
// run by run; counts the copies it keeps.
void drop_file_pages(int pagemap, std::uintptr_t start, std::uintptr_t end, std::size_t page,
                     LingeringMappings::HandedBack& done) {
    std::uintptr_t run = 0;  // where the current run of the file's own pages began, 0 for none
    auto drop = [&](std::uintptr_t upTo) {
        if (run && madvise(reinterpret_cast<void*>(run), upTo - run, MADV_DONTNEED) == 0)
            done.droppedBytes += upTo - run;
        run = 0;
    };
    constexpr std::size_t kBatch = 512;
    std::uint64_t words[kBatch];
    std::uintptr_t at = start;
    while (at < end) {
        const std::size_t want = std::min<std::size_t>(kBatch, (end - at) / page);
        const ssize_t got = pread(pagemap, words, want * sizeof words[0], off_t(at / page * sizeof words[0]));
        if (got < ssize_t(sizeof words[0])) break;
        for (std::size_t i = 0; i < std::size_t(got) / sizeof words[0]; ++i, at += page) {
            const bool present = words[i] & kPresent, own = words[i] & kFilePage;
            if (present && own) {
                if (!run) run = at;
                continue;
            }
            if (present) done.keptBytes += page;
            drop(at);
        }
    }
    drop(at);
}

}  // namespace

std::vector<LingeringMappings::Mapping> LingeringMappings::parse(const std::string& maps) {
    std::vector<Mapping> out;
    std::istringstream in(maps);
    std::string line;
    while (std::getline(in, line)) {
        Mapping m;
        char perms[8] = {};
        int pathAt = -1;
        unsigned long long start = 0, end = 0, offset = 0, inode = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %x:%x %llu %n", &start, &end, perms, &offset, &m.devMajor,
                        &m.devMinor, &inode, &pathAt) < 7 ||
            pathAt < 0 || std::size_t(pathAt) >= line.size() || line[pathAt] != '/' || inode == 0)
            continue;  // anonymous, or the kernel's own ([heap], [vdso]...)
        m.start = std::uintptr_t(start);
        m.end = std::uintptr_t(end);
        m.offset = offset;
        m.inode = inode;
        out.push_back(m);
    }
    return out;
}

std::vector<LingeringMappings::Mapping> LingeringMappings::file_mappings() {
    std::ifstream in("/proc/self/maps");
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

std::vector<LingeringMappings::Mapping> LingeringMappings::since() const {
    std::vector<Mapping> now = file_mappings();
    std::erase_if(now,
                  [this](const Mapping& m) { return std::find(before_.begin(), before_.end(), m) != before_.end(); });
    return now;
}

LingeringMappings::HandedBack LingeringMappings::hand_back() const {
    HandedBack done;
    const std::vector<Mapping> left = since();
    done.mappings = left.size();
    if (left.empty()) return done;
    // What it cannot do (an older kernel, a locked mapping) it says with
    // EINVAL, and the drop below does what matters most.
    for (const Mapping& m : left) madvise(reinterpret_cast<void*>(m.start), m.end - m.start, MADV_PAGEOUT);
    if (threads() != 1) return done;
    const int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (pagemap < 0) return done;
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    for (const Mapping& m : left) drop_file_pages(pagemap, m.start, m.end, page, done);
    close(pagemap);
    return done;
}

}  // namespace osp::rt
