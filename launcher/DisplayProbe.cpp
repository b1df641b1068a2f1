// SPDX-License-Identifier: MIT
#include "DisplayProbe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace osp::launcher {
namespace {

// Finds out, against a time limit, whether an X or Wayland display server replies to a client.
// Each probe turns its timeout into one deadline, works out the addresses a client library would
// use, and passes them to a shared path that opens a non-blocking socket, connects, sends the
// protocol's opening request and polls for a reply. The deadline travels through these steps, so
// several addresses share one wait instead of each getting its own. Only a Refused address lets a
// probe go on to the next; Answers and Silent end it.
std::int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Clamped at 0 because poll takes a negative timeout as no limit at all; with 0 it still reports
// what is ready now.
int left_ms(std::int64_t deadline) {
    std::int64_t left = deadline - now_ms();
    return left < 0 ? 0 : int(left);
}

// Owns one socket and closes it on every way out of try_address. Copying is disabled, since two
// owners would close the same descriptor twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Connected, refused, or still pending at the deadline.
enum class Connect { Done, Refused, Pending };

Connect connect_by(int fd, const sockaddr* addr, socklen_t len, std::int64_t deadline) {
    if (connect(fd, addr, len) == 0) return Connect::Done;
    if (errno != EINPROGRESS && errno != EAGAIN) return Connect::Refused;
    pollfd p{fd, POLLOUT, 0};
    int n;
    // The time left is worked out afresh on each turn, so a signal that interrupts poll does not
    // restart the full wait.
    do n = poll(&p, 1, left_ms(deadline));
    while (n < 0 && errno == EINTR);
    if (n == 0) return Connect::Pending;
    // poll wakes for a failed connection as well as a finished one; SO_ERROR tells them apart, 0
    // meaning connected.
    int err = 0;
    socklen_t errLen = sizeof err;
    if (n < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen) != 0 || err != 0) return Connect::Refused;
    return Connect::Done;
}

// Sends request on a connected socket and waits for the first byte back.
ServerAnswer ask(int fd, const void* request, std::size_t size, std::int64_t deadline) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // could end the process.
    if (send(fd, request, size, MSG_NOSIGNAL) != ssize_t(size)) return ServerAnswer::Answers;  // it is gone
    pollfd p{fd, POLLIN, 0};
    int n;
    do n = poll(&p, 1, left_ms(deadline));
    while (n < 0 && errno == EINTR);
    // Only the timeout counts as Silent. A hang-up wakes poll too, and the reply is left unread
    // because its content does not matter.
    return n == 0 ? ServerAnswer::Silent : ServerAnswer::Answers;
}

// One socket, connected and asked; Refused lets the caller try the next address.
ServerAnswer try_address(int family, const sockaddr* addr, socklen_t len, const void* request, std::size_t size,
                         std::int64_t deadline) {
    Fd fd(socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return ServerAnswer::Refused;
    switch (connect_by(fd.get(), addr, len, deadline)) {
    case Connect::Refused: return ServerAnswer::Refused;
    case Connect::Pending: return ServerAnswer::Silent;
    case Connect::Done: break;
    }
    return ask(fd.get(), request, size, deadline);
}

ServerAnswer try_unix(const std::string& path, bool abstract, const void* request, std::size_t size,
                      std::int64_t deadline) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;  // abstract names start with a NUL
    // Must come before the memcpy, which would otherwise run past sun_path. With the 108 bytes
    // Linux has there, a file path may be 107 characters long, which leaves its closing NUL in
    // place.
    if (path.size() + offset >= sizeof addr.sun_path) return ServerAnswer::Refused;
    std::memcpy(addr.sun_path + offset, path.data(), path.size());
    // In an abstract name every byte the length covers is significant, so no closing NUL is
    // counted; a file path counts its own. For /tmp/.X11-unix/X0, 17 characters, both come to 2 +
    // 18 = 20.
    socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    return try_address(AF_UNIX, reinterpret_cast<const sockaddr*>(&addr), len, request, size, deadline);
}

ServerAnswer try_tcp(const std::string& host, int port, const void* request, std::size_t size, std::int64_t deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    // Without AI_PASSIVE a null host resolves to the loopback address, so an empty host means this
    // machine.
    if (getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &list) != 0)
        return ServerAnswer::Refused;
    ServerAnswer answer = ServerAnswer::Refused;
    for (addrinfo* a = list; a && answer == ServerAnswer::Refused; a = a->ai_next)
        answer = try_address(a->ai_family, a->ai_addr, a->ai_addrlen, request, size, deadline);
    freeaddrinfo(list);
    return answer;
}

}  // namespace

ServerAnswer probe_x_server(const std::string& display, int timeoutMs) {
    const std::int64_t deadline = now_ms() + timeoutMs;
    // [protocol/][host]:display[.screen]
    std::string rest = display, protocol;
    // The slash must stand before the last colon to end a protocol: "tcp/[::1]:1.0" gives protocol
    // "tcp", host "[::1]" (the brackets go below) and display 1, hence port 6001.
    if (std::size_t slash = rest.find('/'); slash != std::string::npos && slash < rest.rfind(':')) {
        protocol = rest.substr(0, slash);
        rest = rest.substr(slash + 1);
    }
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos) return ServerAnswer::Refused;  // Xlib cannot parse it either
    std::string host = rest.substr(0, colon);
    if (!host.empty() && host.back() == ':') return ServerAnswer::Refused;  // DECnet: not on Linux
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const char* digits = rest.c_str() + colon + 1;
    char* end = nullptr;
    errno = 0;
    long number = std::strtol(digits, &end, 10);
    // 59535 is the highest display whose TCP port still fits: 6000 + 59535 = 65535. A ".screen"
    // suffix is accepted but not used.
    if (end == digits || (*end != '\0' && *end != '.') || errno || number < 0 || number > 59535)
        return ServerAnswer::Refused;

    // The connection setup: byte order, protocol 11.0, no authorisation.
    // Any server replies to it at once, if only to refuse.
    const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::string socketPath = "/tmp/.X11-unix/X" + std::to_string(number);
    const bool local = protocol.empty() ? host.empty() || host == "unix" : protocol == "unix";
    ServerAnswer answer = ServerAnswer::Refused;
    if (local) {
        // As libxcb: the abstract name first, then the file.
        answer = try_unix(socketPath, true, setup, sizeof setup, deadline);
        if (answer == ServerAnswer::Refused) answer = try_unix(socketPath, false, setup, sizeof setup, deadline);
        // Only a bare ":0" falls through to TCP; "unix:0" or "unix/:0" asked for the local socket,
        // so its refusal is final.
        if (answer != ServerAnswer::Refused || !protocol.empty() || !host.empty()) return answer;
        // libxcb then tries TCP on this machine.
    }
    return try_tcp(host, 6000 + int(number), setup, sizeof setup, deadline);
}

ServerAnswer probe_wayland_server(const std::string& name, int timeoutMs) {
    const std::int64_t deadline = now_ms() + timeoutMs;
    std::string path = name;
    if (path.empty() || path[0] != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime) return ServerAnswer::Refused;  // libwayland gives up at once too
        path = std::string(runtime) + "/" + path;
    }
    // wl_display (object 1) sync, opcode 0, message size 12, new callback id 2.
    const std::uint32_t sync[3] = {1, (12u << 16) | 0u, 2};
    return try_unix(path, false, sync, sizeof sync, deadline);
}

// True also when neither variable is set or the servers refuse, since a client then fails at once
// instead of hanging. The variables are probed in turn, each with the full timeout, so 2000 ms can
// add up to about 4 s when the first one answers late.
bool named_display_servers_answer(std::string* why, int timeoutMs) {
    struct Named {
        const char* var;
        ServerAnswer (*probe)(const std::string&, int);
    };
    for (const Named& n : {Named{"DISPLAY", probe_x_server}, Named{"WAYLAND_DISPLAY", probe_wayland_server}}) {
        const char* value = std::getenv(n.var);
        if (!value || !*value || n.probe(value, timeoutMs) != ServerAnswer::Silent) continue;
        // why may be null for callers that need only the verdict. A timeout of 2000 reads "2 s",
        // one of 1500 "1500 ms".
        if (why)
            *why =
                std::string("the display server at ") + n.var + "=" + value + " does not answer (waited " +
                (timeoutMs % 1000 == 0 ? std::to_string(timeoutMs / 1000) + " s)" : std::to_string(timeoutMs) + " ms)");
        return false;
    }
    return true;
}

}  // namespace osp::launcher
