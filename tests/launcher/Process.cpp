// SPDX-License-Identifier: MIT
#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

// Runs a child with its output and error text on two pipes. The constructor forks and executes it;
// wait() drains both pipes until they close or time runs out, then reaps the child and clears
// pid_, so the destructor kills and reaps only a child that was not waited for. errLines() counts
// newlines, so an unfinished last line does not count.
int ProcessResult::errLines() const { return int(std::count(err.begin(), err.end(), '\n')); }

Process::Process(const std::vector<std::string>& argv, int stdoutFd) {
    int out[2], err[2];
    // dup2 copies stay open across exec while these originals close, so the program holds no spare
    // pipe ends.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(stdoutFd >= 0 ? stdoutFd : out[1], 1);
        dup2(err[1], 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // While the parent kept a write end open, read would never report end of file.
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
}

Process::~Process() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
}

void Process::kill(int sig) const { ::kill(pid_, sig); }

static long long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

ProcessResult Process::wait(int timeoutMs) {
    ProcessResult r;
    long long deadline = now_ms() + timeoutMs;
    bool timedOut = false;
    while (outFd_ >= 0 || errFd_ >= 0) {
        // poll ignores negative descriptors, so a pipe already closed drops out.
        pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
        long long left = deadline - now_ms();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        // An interrupted poll is retried with the remaining time worked out again.
        if (poll(fds, 2, int(left)) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? r.out : r.err).append(buf, std::size_t(n));
            } else {
                close(fds[i].fd);
                (i == 0 ? outFd_ : errFd_) = -1;
            }
        }
    }
    if (timedOut) ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    if (timedOut) r.err += "[test: killed after timeout]\n";
    return r;
}

ProcessResult run_process(const std::vector<std::string>& argv, int timeoutMs) {
    Process p(argv);
    return p.wait(timeoutMs);
}
