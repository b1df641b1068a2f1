// SPDX-License-Identifier: MIT
#include "FakeServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace {

// Provides local socket servers for the display probes: one that accepts no connection and stays
// silent, or one that sends a byte back to each client that writes. The factories bind through
// listen_on, and serve() starts a thread that waits on the socket and on a stop pipe. The
// destructor writes to that pipe, joins the thread and only then closes the descriptors.
int listen_on(const std::string& name, bool abstract) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::size_t offset = abstract ? 1 : 0;
    std::memcpy(addr.sun_path + offset, name.data(), name.size());
    // An abstract name starts with a zero byte and is exactly as long as stated, so a counted
    // terminator would make it a different name. A file path does count its terminator.
    socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + offset + name.size() + (abstract ? 0 : 1));
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

FakeServer FakeServer::x(bool answers) {
    FakeServer s;
    // Takes the first free number; display_ stays empty if none can be bound.
    for (int n = 4400; n < 4500 && s.fd_ < 0; ++n) {
        s.fd_ = listen_on("/tmp/.X11-unix/X" + std::to_string(n), true);
        if (s.fd_ >= 0) s.display_ = std::string(":").append(std::to_string(n));
    }
    if (s.fd_ >= 0 && answers) s.serve();
    return s;
}

FakeServer FakeServer::at(const std::string& path, bool answers) {
    FakeServer s;
    s.fd_ = listen_on(path, false);
    if (s.fd_ >= 0) s.display_ = path;
    if (s.fd_ >= 0 && answers) s.serve();
    return s;
}

void FakeServer::serve() {
    if (pipe2(stop_, O_CLOEXEC) != 0) return;
    // Descriptors are captured by value, not through this, so the thread keeps working after the
    // FakeServer is moved.
    thread_ = std::thread([listenFd = fd_, stopFd = stop_[0]] {
        for (;;) {
            pollfd p[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
            if (poll(p, 2, -1) < 0 || p[1].revents) return;
            int c = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            char buf[64];
            if (read(c, buf, sizeof buf) > 0) {
                const char reply = 0;  // X: "failed", enough to answer
                ssize_t ignored = write(c, &reply, 1);
                (void)ignored;
            }
            close(c);
        }
    });
}

FakeServer::FakeServer(FakeServer&& other) noexcept
    : fd_(other.fd_), display_(std::move(other.display_)), thread_(std::move(other.thread_)) {
    stop_[0] = other.stop_[0];
    stop_[1] = other.stop_[1];
    // The moved-from object must own nothing, or its destructor would stop the thread and close
    // descriptors now held here.
    other.fd_ = other.stop_[0] = other.stop_[1] = -1;
}

FakeServer::~FakeServer() {
    if (stop_[1] >= 0) {
        ssize_t ignored = write(stop_[1], "x", 1);
        (void)ignored;
    }
    if (thread_.joinable()) thread_.join();
    for (int fd : {fd_, stop_[0], stop_[1]})
        if (fd >= 0) close(fd);
}
