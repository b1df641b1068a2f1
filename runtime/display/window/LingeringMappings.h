// SPDX-License-Identifier: MIT
// What the window leaves mapped once its module is unloaded. libSDL2 links
// libpulse, which is marked NODELETE, so it and all it brought (libX11,
// libxcb, libdbus, libsndfile and its codecs...) stay for the life of the
// process. They are never unmapped (their destructors still run at exit),
// but while the window is put away none of their code runs, so the pages of
// theirs this process holds are handed back, and fault in again from their
// files at the next show.
//
// Two ways, both of which keep every byte: MADV_PAGEOUT reclaims whatever
// the kernel lets us (Linux >= 5.4; pages of files we could write, and
// copied pages when there is swap), then MADV_DONTNEED drops our mapping of
// the pages still read straight from their files, which only this process
// can do for itself (a library in /usr belongs to root). Pages copied from
// the file (relocations, written data) are kept: without swap they stay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace osp::rt {

class LingeringMappings {
public:
    // A file mapping, as /proc/PID/maps lists it: where, and which part of
    // which file (no path: it is kept for the life of the window, and a file
    // is its device and inode).
    struct Mapping {
        std::uintptr_t start = 0, end = 0;
        std::uint64_t offset = 0, inode = 0;
        unsigned devMajor = 0, devMinor = 0;
        bool operator==(const Mapping&) const = default;
    };
    // The file mappings of /proc/self/maps (or of the text given, in its format).
    static std::vector<Mapping> file_mappings();
    static std::vector<Mapping> parse(const std::string& maps);

    // Remembers the file mappings there are now, before the window's module
    // is first loaded.
    LingeringMappings() : before_(file_mappings()) {}
    explicit LingeringMappings(std::vector<Mapping> before) : before_(std::move(before)) {}

    // The file mappings there are now and were not before.
    std::vector<Mapping> since() const;

    struct HandedBack {
        std::size_t mappings = 0;      // looked at
        std::size_t droppedBytes = 0;  // read from their files, no longer mapped by us
        std::size_t keptBytes = 0;     // copied from their files (relocations): kept
    };
    // Hands back the pages of since()'s mappings. Only while this process
    // runs one thread: another could write a page between the look and the
    // drop, and its write would be lost.
    HandedBack hand_back() const;

private:
    std::vector<Mapping> before_;
};

}  // namespace osp::rt
