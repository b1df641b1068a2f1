// SPDX-License-Identifier: MIT
// Without a session bus: NAME.lock in $XDG_RUNTIME_DIR (the user's own,
// per session, gone at logout) held by flock, and NAME.sock beside it, on
// which the holder takes "show" from a later start.
#include "services/instance/SingleInstance.h"
#include "base/Translate.h"

#include "loop/EventLoop.h"
#include "services/ServiceHost.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace osp::rt {
namespace {

constexpr int kAskMs = 10000;
constexpr char kRequest[] = "show\n";
constexpr char kReply[] = "shown\n";

bool socket_address(const std::string& path, sockaddr_un& addr) {
    addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

class LockInstance : public Service {
public:
    LockInstance(int lockFd, int listenFd, std::string socketPath)
        : lockFd_(lockFd), listenFd_(listenFd), socketPath_(std::move(socketPath)) {}
    ~LockInstance() override {
        stop();
        if (listenFd_ >= 0) {
            ::unlink(socketPath_.c_str());  // ours while the lock is held
            ::close(listenFd_);
        }
        ::close(lockFd_);  // lets the lock go
    }
    void start(EventLoop& loop, ServiceHost& host) override {
        loop_ = &loop;
        host_ = &host;
        if (listenFd_ >= 0) loop.watch_fd(listenFd_, [this] { answer(); });
    }
    void battery(const power::PowerSummary&) override {}
    void stop() override {
        if (loop_ && listenFd_ >= 0) loop_->unwatch_fd(listenFd_);
        loop_ = nullptr;
        host_ = nullptr;
    }

private:
    // One short request per connection; anything else is closed unanswered.
    void answer() {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        char buf[sizeof kRequest] = {};
        pollfd p{fd, POLLIN, 0};
        // The asker writes at once; a connection that says nothing is not waited for long.
        if (::poll(&p, 1, 200) == 1 && ::read(fd, buf, sizeof buf - 1) == ssize_t(sizeof kRequest - 1) &&
            std::strcmp(buf, kRequest) == 0) {
            if (host_) host_->show_window(true);
            (void)!::send(fd, kReply, sizeof kReply - 1, MSG_NOSIGNAL);
        }
        ::close(fd);
    }

    int lockFd_;
    int listenFd_;
    std::string socketPath_;
    EventLoop* loop_ = nullptr;
    ServiceHost* host_ = nullptr;
};

// Asks the holder to show its window: true when it said it did.
bool ask_holder(const std::string& socketPath, std::string& why) {
    sockaddr_un addr;
    if (!socket_address(socketPath, addr)) {
        why = "its socket's path is too long";
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              ::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) == ssize_t(sizeof kRequest - 1);
    if (!ok) why = std::strerror(errno);
    char buf[sizeof kReply] = {};
    pollfd p{fd, POLLIN, 0};
    if (ok && !(::poll(&p, 1, kAskMs) == 1 && ::read(fd, buf, sizeof buf - 1) == ssize_t(sizeof kReply - 1) &&
                std::strcmp(buf, kReply) == 0)) {
        ok = false;
        why = "no answer on " + socketPath;
    }
    ::close(fd);
    return ok;
}

}  // namespace

InstanceClaim claim_lock_instance(const InstanceOptions& o) {
    InstanceClaim claim;
    if (o.runtimeDir.empty() || o.runtimeDir[0] != '/') return claim;
    const std::string lockPath = o.runtimeDir + "/" + o.fileName + ".lock";
    const std::string socketPath = o.runtimeDir + "/" + o.fileName + ".sock";
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0) return claim;
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd);
        if (errno != EWOULDBLOCK) return claim;
        std::string why;
        if (ask_holder(socketPath, why)) {
            claim.outcome = InstanceClaim::Outcome::Shown;
            claim.message = format_text(tr("already running (it holds %s); showed its window"), lockPath.c_str());
        } else {
            claim.outcome = InstanceClaim::Outcome::NoAnswer;
            claim.message = format_text(tr("another instance holds %s but did not show its window (%s)"),
                                        lockPath.c_str(), why.c_str());
        }
        return claim;
    }
    // The lock is ours, so a socket left by an instance that died is stale.
    int listenFd = -1;
    sockaddr_un addr;
    if (socket_address(socketPath, addr)) {
        ::unlink(socketPath.c_str());
        listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listenFd >= 0 &&
            (::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd, 4) != 0)) {
            ::close(listenFd);
            listenFd = -1;
        }
    }
    claim.outcome = InstanceClaim::Outcome::First;
    claim.service = std::make_unique<LockInstance>(lockFd, listenFd, socketPath);
    return claim;
}

}  // namespace osp::rt
