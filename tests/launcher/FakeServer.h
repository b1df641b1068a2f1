// SPDX-License-Identifier: MIT
// Display server sockets for the probe's tests: listening, and either silent
// (connections wait in the backlog, as with a hung server) or answering.
#pragma once

#include <string>
#include <thread>

class FakeServer {
public:
    // An X server's abstract socket, "@/tmp/.X11-unix/XN", for the first free N
    // from 4400: no file is made. Empty display() when none could be bound.
    static FakeServer x(bool answers);
    // A socket file at path (a Wayland compositor's).
    static FakeServer at(const std::string& path, bool answers);
    FakeServer(FakeServer&& other) noexcept;
    ~FakeServer();

    std::string display() const { return display_; }  // ":N" for x()

private:
    FakeServer() = default;
    void serve();
    int fd_ = -1;
    int stop_[2] = {-1, -1};
    std::string display_;
    std::thread thread_;
};
