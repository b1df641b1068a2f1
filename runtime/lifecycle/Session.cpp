// SPDX-License-Identifier: MIT
#include "lifecycle/Session.h"

#include "draw/Png.h"
#include "draw/Text.h"
#include "inspect/Describe.h"
#include "lifecycle/Runtime.h"
#include "lifecycle/RunningApplication.h"
#include "registry/DataDir.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>

using namespace Osp::Base;

namespace osp::rt {

namespace {
// Both clocks look at the quit request here, between one piece of work and
// the next.
bool ends_now(Runtime& rt) {
    // A signal handler only sets a flag and wakes the loop; the flag becomes a real terminate()
    // here, in ordinary code.
    if (quit_asked()) rt.life().terminate();
    return rt.life().ending();
}
}  // namespace

// Registered only once the runtime is fully built, and before the factory runs, so the
// application's static platform calls find it from its constructor on.
Session::Session(std::unique_ptr<Runtime> rt) : rt_(std::move(rt)) { set_running_runtime(rt_.get()); }

// All refusals but the last come before anything is built, so they leave no state behind.
std::unique_ptr<Session> Session::start(DeviceConfig config, Osp::App::ApplicationInstanceFactory factory,
                                        const Collection::IList*, std::string* why) {
    auto refuse = [why](const char* reason) {
        if (why) *why = reason;
        return nullptr;
    };
    if (running_runtime()) return refuse("an application is already running");
    if (!factory) return refuse("no application factory");
    if (!config.display) return refuse("no display given (the launcher picks one)");
    if (!config.battery) return refuse("no battery source given (the launcher picks one)");
    if (config.dataDir.empty()) config.dataDir = default_data_dir("osp");
    if (config.dataDir.empty()) config.dataDir = ".osp";
    if (config.resDir.empty()) config.resDir = "Res";
    // The constructor is private, so make_unique could not reach it.
    std::unique_ptr<Session> s(new Session(std::make_unique<Runtime>(std::move(config))));
    Runtime& rt = *s->rt_;

    Osp::App::Application* app = factory();
    if (!app) {
        // Clears the running pointer, so that a later start() is not refused; a pending quit is
        // cleared too.
        s->finish();
        return refuse("the application factory gave no application");
    }
    rt.adopt(app);
    rt.life().initialise();
    rt.screen().request_redraw();
    if (rt.virtual_clock())
        rt.loop().advance_to(0, [&rt] { return ends_now(rt); });
    else
        rt.loop().drain();
    // drain() is given no quit check, so a quit asked before or during the start is taken up here.
    // The session is returned even then: callers look at running().
    ends_now(rt);
    return s;
}

Session::~Session() {
    if (!finished_) finish();
}

bool Session::running() const { return !finished_ && !rt_->life().ending() && !quit_asked(); }
bool Session::quit_requested() const { return quit_asked(); }
// Reads rt_ directly, as do the input calls and describe(), so it is valid only before finish(),
// which frees the runtime.
std::int64_t Session::now_ms() const { return rt_->loop().now_ms(); }

void Session::advance(std::int64_t ms) {
    if (!running() || ms < 0) return;
    Runtime& rt = *rt_;
    const std::int64_t now = rt.loop().now_ms();
    // Keeps the sum from overflowing: at now = 1000, ms = 500 gives 1500, while ms = INT64_MAX
    // exceeds INT64_MAX - 1000 and gives INT64_MAX.
    const std::int64_t until = ms > INT64_MAX - now ? INT64_MAX : now + ms;
    if (rt.virtual_clock())
        rt.loop().advance_to(until, [&rt] { return ends_now(rt); });
    else
        while (!ends_now(rt) && rt.loop().now_ms() < until) rt.loop().wait_and_dispatch(until);
}

// finished_ is tested first because rt_ is null after finish().
void Session::run() {
    while (!finished_ && !ends_now(*rt_)) rt_->loop().wait_and_dispatch();
}

void Session::request_quit() { request_quit_current(); }

SimulatedBattery* Session::simulated_battery() { return rt_->simulated_battery(); }

// With any other battery source nothing is set, and only the work already waiting is run.
void Session::set_battery_level(int level) {
    if (auto* sim = simulated_battery()) sim->set_level(level);
    rt_->loop().drain();
}

void Session::set_charger(bool on) {
    if (auto* sim = simulated_battery()) sim->set_charging(on);
    rt_->loop().drain();
}

void Session::press_softkey(int index) {
    rt_->screen().press_softkey(index);
    rt_->loop().drain();
}

void Session::tap(int x, int y) {
    rt_->screen().tap(x, y);
    rt_->loop().drain();
}

void Session::scroll(int x, int y, int dy) {
    rt_->screen().scroll(x, y, dy);
    rt_->loop().drain();
}

void Session::key(const KeyInput& key) {
    rt_->screen().key(key);
    rt_->loop().drain();
}

std::string Session::describe() const {
    ScreenState state;
    state.now = rt_->loop().now_ms();
    state.running = running();
    state.frame = rt_->screen().frame();
    state.current = rt_->screen().current_form();
    state.battery = rt_->battery();
    state.simulated = rt_->battery_source().simulated();
    state.timers = rt_->loop().visible_deadlines();
    state.notice = rt_->screen().notice();
    // The overlay fields keep their defaults unless the history is on screen.
    if (rt_->screen().history().shown()) {
        state.overlay = "history";
        state.overlayRange = rt_->screen().history().range().key;
        const HistoryOverlay& h = rt_->screen().history();
        state.overlayHealth = {h.health_line(), h.health().today, h.health().perMonth, h.health().cycles};
    }
    return describe_screen(state);
}

const Pixmap& Session::screen() const { return rt_->screen().pixels(); }

bool Session::screenshot(const std::string& path, std::string* why) const {
    return encode_png_file(path, rt_->screen().shown_pixels(), why);
}

// Can be called again: later calls return the kept result. The services stop before the
// application ends, and the result is read before the runtime holding it is freed.
Osp::Base::result Session::finish() {
    if (finished_) return result_;
    finished_ = true;
    rt_->stop_services();
    rt_->life().end();
    result_ = rt_->life().exit_result();
    rt_.reset();
    // Cleared only after the runtime is gone, so static platform calls made during the teardown
    // still find a registered runtime.
    set_running_runtime(nullptr);
    clear_quit();  // the request has ended this session
    text_shutdown();
    return result_;
}

}  // namespace osp::rt
