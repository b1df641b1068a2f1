// SPDX-License-Identifier: MIT
#include "Spawn.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts a program with posix_spawn, waits for it to end and then reads back its standard output
// and error. Both go to temporary files and not pipes, so a child that prints a lot cannot block
// on a full pipe during the wait. When nothing was started, status stays at -1, which exited_ok()
// reads as not exited, and err holds the reason.
extern char** environ;

namespace {

std::string slurp(FILE* f) {
    std::string text;
    // The child wrote through a duplicate of this descriptor, which shares the file offset, so
    // reading would otherwise begin at the end.
    std::rewind(f);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    return text;
}

}  // namespace

bool SpawnResult::exited_ok() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

SpawnResult spawn_and_wait(const std::vector<std::string>& argv,
                           const std::vector<std::pair<std::string, std::string>>& env) {
    SpawnResult result;
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        // The "=" is part of the comparison, so overriding FOO does not drop FOOBAR from the
        // inherited environment.
        for (const auto& [name, value] : env)
            replaced = replaced || std::strncmp(*e, (name + "=").c_str(), name.size() + 1) == 0;
        if (!replaced) envText.emplace_back(*e);
    }
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    std::vector<char*> envp, args;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The pointers in args and envp point into argText and envText, which must not change until
    // the spawn is done.
    std::vector<std::string> argText = argv;
    for (auto& a : argText) args.push_back(a.data());
    args.push_back(nullptr);

    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    if (!out || !err) {
        result.err = std::string("tmpfile: ") + std::strerror(errno);
        if (out) std::fclose(out);
        if (err) std::fclose(err);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc == 0) {
        while (::waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {}
        result.out = slurp(out);
        result.err = slurp(err);
    } else {
        // posix_spawn returns the error number itself, hence rc here and not errno.
        result.err = "cannot start " + argv[0] + ": " + std::strerror(rc);
    }
    std::fclose(out);
    std::fclose(err);
    return result;
}
