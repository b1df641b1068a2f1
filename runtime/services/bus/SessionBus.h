// One connection to the user's session bus (sd-bus), run by the event loop:
// its descriptor is watched for what sd-bus wants (input, and output while
// some is queued) and its next timeout is a loop timer, both brought up to
// date just before the loop sleeps. No thread, nothing polled.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct sd_bus;

namespace osp::rt {

class EventLoop;

class SessionBus {
public:
    // Null with why when there is no session bus or it refuses us.
    static std::shared_ptr<SessionBus> open(const std::string& program, std::string* why);
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    sd_bus* get() const { return bus_; }
    // Starts running the connection in loop; again with the same loop is a
    // no-op. The loop must outlive the connection or detach().
    void attach(EventLoop& loop);
    void detach();
    // False once the connection broke (said once on stderr).
    bool alive() const { return bus_ != nullptr; }

private:
    SessionBus(sd_bus* bus, std::string program) : bus_(bus), program_(std::move(program)) {}
    void process();
    void prepare();
    void lost(int error);

    sd_bus* bus_;
    std::string program_;
    EventLoop* loop_ = nullptr;
    int fd_ = -1;
    short events_ = 0;
    std::uint64_t prepareHook_ = 0;
    std::uint64_t timer_ = 0;
    std::int64_t timerAt_ = -1;
};

} // namespace osp::rt
