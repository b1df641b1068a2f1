// SPDX-License-Identifier: MIT
// One connection to the user's session bus (sd-bus), run by the event loop:
// its descriptor is watched for what sd-bus wants (input, and output while
// some is queued) and its next timeout is a loop timer, both brought up to
// date just before the loop sleeps. No thread, nothing polled while the
// connection is up.
//
// While more than kMostQueued messages wait to be sent, no new message is
// read: callers that never read their replies cannot grow our memory. A
// connection that breaks is opened again after a back-off (kFirstRetryMs,
// doubling to kLastRetryMs); the services hear of both through on_change.
// Closing never waits on the bus for more than kCloseMs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

struct sd_bus;

namespace osp::rt {

class EventLoop;

class SessionBus {
public:
    static constexpr std::uint64_t kMostQueued = 64;
    static constexpr std::int64_t kFirstRetryMs = 1000;
    static constexpr std::int64_t kLastRetryMs = 30000;
    static constexpr std::int64_t kCloseMs = 500;

    // Null with why when there is no session bus or it refuses us.
    static std::shared_ptr<SessionBus> open(const std::string& program, std::string* why);
    // A connection opened elsewhere (a peer-to-peer pair, say), owned from
    // now on; it is not opened again when it breaks.
    static std::shared_ptr<SessionBus> adopt(sd_bus* bus, const std::string& program);
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // Null while the connection is down.
    sd_bus* get() const { return bus_; }
    // Starts running the connection in loop; again with the same loop is a
    // no-op. The loop must outlive the connection or detach().
    void attach(EventLoop& loop);
    void detach();
    // False while the connection is down (its loss said once on stderr).
    bool alive() const { return bus_ != nullptr; }
    // Messages sent but not yet taken by the bus.
    std::uint64_t queued() const;

    // Called with false when the connection broke (everything on it is
    // gone: drop the slots) and with true when a new one is up (publish
    // again). The id removes it.
    std::uint64_t on_change(std::function<void(bool up)> listener);
    void remove_listener(std::uint64_t id);

private:
    SessionBus(sd_bus* bus, std::string program, bool reopen)
        : bus_(bus), program_(std::move(program)), reopen_(reopen) {}
    void watch();
    void unwatch();
    void process();
    void prepare();
    void lost(int error);
    void retry();
    void tell(bool up);

    sd_bus* bus_;
    std::string program_;
    bool reopen_;
    EventLoop* loop_ = nullptr;
    int fd_ = -1;
    short events_ = 0;
    std::uint64_t prepareHook_ = 0;
    std::uint64_t timer_ = 0;
    std::int64_t timerAt_ = -1;
    std::uint64_t retryTimer_ = 0;
    std::int64_t retryMs_ = kFirstRetryMs;
    std::int64_t upSince_ = 0;
    std::map<std::uint64_t, std::function<void(bool)>> listeners_;
    std::uint64_t nextListener_ = 1;
};

}  // namespace osp::rt
