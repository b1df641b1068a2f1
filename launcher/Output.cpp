#include "Output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace osp::launcher {

bool flush_standard_output(std::string& why) {
    errno = 0;
    std::cout.flush();
    int error = errno;
    if (std::fflush(stdout) != 0 && error == 0)
        error = errno;
    // The error flag stays set: a write lost earlier is still reported here.
    if (std::cout && !std::ferror(stdout))
        return true;
    why = error ? std::strerror(error) : "write error";
    return false;
}

} // namespace osp::launcher
