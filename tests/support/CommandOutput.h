// SPDX-License-Identifier: MIT
// What a shell command prints on standard output, for tests that ask tmux,
// xdotool or the like from outside ("" when it cannot run).
#pragma once

#include <cstdio>
#include <string>

namespace osp::test {

inline std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

}  // namespace osp::test
