// SPDX-License-Identifier: MIT
// A session bus of the test's own: dbus-daemon listening on a socket in a
// folder the test made, stopped by its pid at the end. DBUS_SESSION_BUS_ADDRESS
// points at it while it lives. It can be frozen (SIGSTOP: connected, never
// reading) and restarted on the same address, as a desktop restarts it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

class PrivateBus {
public:
    // Null with why when dbus-daemon is missing or does not start.
    static std::unique_ptr<PrivateBus> start(std::string* why);
    ~PrivateBus();

    const std::string& address() const { return address_; }
    pid_t pid() const { return pid_; }
    void freeze(bool frozen);
    // Stops the daemon (every connection breaks) and starts a new one on
    // the same socket; false with why when it does not come back.
    bool restart(std::string* why);
    const std::string& dir() const { return dir_; }  // the test's folder, for its other files

private:
    PrivateBus() = default;
    bool spawn(std::string* why);
    void stop();
    pid_t pid_ = -1;
    std::string dir_, address_, oldAddress_;
    bool hadAddress_ = false;
};
