// SPDX-License-Identifier: MIT
// Opening an input that ought to be a plain file (a picture, registry.ini,
// the font, a power_supply attribute) so that whatever is found in its place
// cannot stop the program: a FIFO would block open until a writer came, a
// device or a folder would block or never end when read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace osp::rt {

// Opens path for reading without waiting on anything (O_NONBLOCK, and
// O_NOCTTY so that a terminal never becomes ours) and keeps it only when it
// is a regular file of at most maxBytes. Returns the descriptor, which the
// caller closes, with st filled from it; or -1 with errno set: open's or
// fstat's error, EINVAL for anything but a regular file, EFBIG for one over
// maxBytes. why, when given, gets the reason as a phrase.
int open_regular_file(const char* path, std::size_t maxBytes, struct stat& st, std::string* why = nullptr);

// The whole of an open file of size bytes (fstat's size); a file that shrank
// while read comes back short.
std::vector<unsigned char> read_open_file(int fd, std::size_t size);

// The whole file through open_regular_file: 0, or the errno (out then holds
// what was read, if anything).
int read_regular_file(const char* path, std::size_t maxBytes, std::string& out, std::string* why = nullptr);

}  // namespace osp::rt
