// A session bus of the test's own: dbus-daemon listening in a folder the
// test made, stopped by its pid at the end. DBUS_SESSION_BUS_ADDRESS
// points at it while it lives.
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
    const std::string& dir() const { return dir_; }  // the test's folder, for its other files

private:
    PrivateBus() = default;
    pid_t pid_ = -1;
    std::string dir_, address_, oldAddress_;
    bool hadAddress_ = false;
};
