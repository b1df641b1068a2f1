// SPDX-License-Identifier: MIT
// Runs --critical-command's program: an argument vector, no shell, standard
// input from /dev/null and its output on our standard error. The child is
// reaped through a pidfd that the loop watches, so nothing waits or polls;
// a program that cannot start, exits non-zero or is killed is reported.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace osp::rt {

class EventLoop;

class CommandRunner {
public:
    CommandRunner(std::vector<std::string> argv, std::string program);
    ~CommandRunner();
    CommandRunner(const CommandRunner&) = delete;
    CommandRunner& operator=(const CommandRunner&) = delete;

    void attach(EventLoop& loop) { loop_ = &loop; }
    // Starts the program unless the last run still goes; false when it did
    // not start (said on stderr).
    bool run();
    bool running() const { return pid_ > 0; }

private:
    void reap();
    void report(const std::string& what) const;

    std::vector<std::string> argv_;
    std::string program_;  // our name, for messages
    EventLoop* loop_ = nullptr;
    pid_t pid_ = -1;
    int pidfd_ = -1;
};

}  // namespace osp::rt
