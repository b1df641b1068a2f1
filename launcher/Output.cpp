// SPDX-License-Identifier: MIT
#include "Output.h"

#include "Launcher.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace osp::launcher {

bool flush_standard_output(std::string& why) {
    // A write that failed just before (print_status's own flush) left its
    // reason here; the flush below may find nothing new to fail on. Only a
    // write's reasons count: another call's leftover is not one.
    const int earlier = errno;
    const bool writeReason = earlier == ENOSPC || earlier == EDQUOT || earlier == EFBIG || earlier == EIO ||
                             earlier == EPIPE || earlier == EBADF;
    errno = 0;
    std::cout.flush();
    int error = errno;
    if (std::fflush(stdout) != 0 && error == 0) error = errno;
    // The error flag stays set: a write lost earlier is still reported here.
    if (std::cout && !std::ferror(stdout)) return true;
    if (error == 0 && writeReason) error = earlier;
    why = error ? std::strerror(error) : "write error";
    return false;
}

int Launcher::fail(const std::string& message) const {
    std::cerr << program() << ": " << message << std::endl;
    return 2;
}

bool Launcher::output_written() const {
    std::string why;
    if (flush_standard_output(why)) return true;
    std::cerr << program() << ": cannot write to standard output: " << why << std::endl;
    return false;
}

}  // namespace osp::launcher
