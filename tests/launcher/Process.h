// SPDX-License-Identifier: MIT
// Runs a child process with its output captured, for the launcher tests.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ProcessResult {
    int exitCode = -1;  // -1 when it did not exit normally
    int signal = 0;     // the signal that ended it, if any
    std::string out;
    std::string err;
    int errLines() const;
};

class Process {
public:
    // Starts argv[0] with the remaining arguments; stdin is /dev/null, stdout
    // is captured unless stdoutFd gives the descriptor to use instead.
    explicit Process(const std::vector<std::string>& argv, int stdoutFd = -1);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    void kill(int sig) const;
    // Waits at most timeoutMs, then kills it (SIGKILL) and reports so.
    ProcessResult wait(int timeoutMs = 20000);

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
};

ProcessResult run_process(const std::vector<std::string>& argv, int timeoutMs = 20000);
