// SPDX-License-Identifier: MIT
#include "services/notify/CommandRunner.h"

#include "loop/EventLoop.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

// Runs the critical battery command as a child process, one at a time, without waiting for it.
// run() spawns the child and has the loop watch its pidfd, which calls reap() when the child ends;
// reap() collects it and reports a failure. A pid_ above 0 means a child not yet collected, and
// pidfd_ stays open only while the loop watches it.
extern char** environ;

namespace osp::rt {

CommandRunner::CommandRunner(std::vector<std::string> argv, std::string program)
    : argv_(std::move(argv)), program_(std::move(program)) {}

CommandRunner::~CommandRunner() {
    // A program still running is left to finish on its own.
    if (pidfd_ >= 0) {
        if (loop_) loop_->unwatch_fd(pidfd_);
        close(pidfd_);
    }
}

void CommandRunner::report(const std::string& what) const {
    std::string shown = argv_.empty() ? std::string() : argv_[0];
    std::fprintf(stderr, "%s: critical battery command '%s' %s\n", program_.c_str(), shown.c_str(), what.c_str());
}

bool CommandRunner::run() {
    if (argv_.empty()) return false;
    // Without a pidfd nothing else calls reap(), so a child that ended long ago would still count
    // as running.
    if (pid_ > 0 && pidfd_ < 0) reap();
    if (pid_ > 0) {
        report("is still running from the last warning; not started again");
        return false;
    }
    std::vector<char*> argv;
    // The pointers lead into argv_ itself, which stays unchanged until the spawn returns. The list
    // must end with a null.
    for (std::string& a : argv_) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // What the command prints goes to our stderr, which keeps it out of our own stdout.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Our own handlers and mask are not the program's business.
    sigset_t none, defaults;
    // A blocked or ignored signal stays so across an exec, so the mask is emptied and these three
    // are set back to their defaults.
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Without these flags the mask and the defaults set above are not applied.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // glibc reports a failed exec here, not as an exit code of 127.
    int err = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        report(std::string("cannot run: ") + std::strerror(err));
        return false;
    }
    pid_ = pid;
    // A child that has ended keeps its pid until it is waited for, so this finds the right process
    // even if it is already done; the pidfd is then readable at once.
    pidfd_ = int(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd_ >= 0 && loop_) {
        loop_->watch_fd(pidfd_, [this] { reap(); });
    } else {
        // Without pidfds (Linux before 5.3) the child is reaped by the next
        // run or by whoever inherits it.
        if (pidfd_ >= 0) close(pidfd_);
        pidfd_ = -1;
    }
    return true;
}

void CommandRunner::reap() {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    // Still running: pid_ and the watch stay as they are for the next call.
    if (r == 0) return;
    if (pidfd_ >= 0) {
        // Unwatched before it is closed, because the number can be given to another file right
        // after.
        if (loop_) loop_->unwatch_fd(pidfd_);
        close(pidfd_);
        pidfd_ = -1;
    }
    pid_ = -1;
    // There is no status to judge when waitpid failed, but pid_ is cleared already, so the next
    // run() can start.
    if (r < 0) return;
    // An exit status of 0 is passed over in silence; a nonzero one and an end by signal are
    // reported.
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        report("failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")");
    else if (WIFSIGNALED(status))
        report(std::string("was ended by signal ") + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")");
}

}  // namespace osp::rt
