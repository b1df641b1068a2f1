// SPDX-License-Identifier: MIT
// Standard error caught in a file of the test's own folder and readable at
// any moment, so a test can wait for a line to arrive (gtest's capture is
// read only once, at its end). Put back when the capture goes.
#pragma once

#include "TempDir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace osp::test {

class StderrCapture {
public:
    StderrCapture() : dir_("stderr") {
        std::fflush(stderr);
        saved_ = ::dup(2);
        int fd = ::open(dir_.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
        if (saved_ < 0 || fd < 0 || ::dup2(fd, 2) < 0) throw std::runtime_error("cannot catch standard error");
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // What has been written so far.
    std::string text() const {
        std::fflush(stderr);
        return dir_.read("err");
    }
    bool has(const std::string& fragment) const { return text().find(fragment) != std::string::npos; }
    // Standard error goes back where it went before; what was caught.
    std::string restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
        }
        return dir_.read("err");
    }

private:
    TempDir dir_;
    int saved_ = -1;
};

}  // namespace osp::test
