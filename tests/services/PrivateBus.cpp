// SPDX-License-Identifier: MIT
#include "PrivateBus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

extern char** environ;

std::unique_ptr<PrivateBus> PrivateBus::start(std::string* why) {
    std::unique_ptr<PrivateBus> bus(new PrivateBus());
    std::string pattern = (std::filesystem::temp_directory_path() / "private-bus-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        *why = "mkdtemp failed";
        return nullptr;
    }
    bus->dir_ = pattern;
    if (!bus->spawn(why)) return nullptr;
    if (const char* old = getenv("DBUS_SESSION_BUS_ADDRESS")) {
        bus->hadAddress_ = true;
        bus->oldAddress_ = old;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address_.c_str(), 1);
    return bus;
}

bool PrivateBus::spawn(std::string* why) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        *why = "pipe failed";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 3);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Its notes (an fd limit it may not raise as root in a container) stay in our folder.
    const std::string log = dir_ + "/dbus-daemon.log";
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Not our standard output: a test that dies must not leave ctest waiting
    // on a pipe the daemon still holds.
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    // The socket goes in our folder, at a path a restarted daemon takes again.
    std::vector<std::string> args{"dbus-daemon", "--session",         "--nofork",
                                  "--nopidfile", "--print-address=3", "--address=unix:path=" + dir_ + "/bus"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int err = posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (err != 0) {
        close(out[0]);
        pid_ = -1;
        *why = "cannot run dbus-daemon (scripts/deps.sh --test installs it)";
        return false;
    }
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
        char buf[256];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, std::size_t(n));
    }
    close(out[0]);
    if (line.find('\n') == std::string::npos) {
        *why = "dbus-daemon printed no address";
        return false;
    }
    // Without the daemon's guid, as a desktop's session bus address is: a
    // restarted daemon (a new guid) is still the one it names.
    address_ = line.substr(0, line.find('\n'));
    if (std::size_t guid = address_.find(",guid="); guid != std::string::npos) address_.erase(guid);
    return true;
}

void PrivateBus::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void PrivateBus::freeze(bool frozen) {
    if (pid_ > 0) kill(pid_, frozen ? SIGSTOP : SIGCONT);
}

bool PrivateBus::restart(std::string* why) {
    stop();
    // The old daemon's socket, in our folder.
    unlink((dir_ + "/bus").c_str());
    return spawn(why);
}

PrivateBus::~PrivateBus() {
    stop();
    if (hadAddress_)
        setenv("DBUS_SESSION_BUS_ADDRESS", oldAddress_.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
}
