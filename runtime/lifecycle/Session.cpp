#include "lifecycle/Session.h"

#include "draw/Png.h"
#include "draw/Text.h"
#include "inspect/Describe.h"
#include "lifecycle/Host.h"
#include "registry/DataDir.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>

using namespace Osp::Base;

namespace osp::rt {

namespace {
DeviceConfig g_pending;
bool g_pendingSet = false;
// Set by a quit signal; kept until the session it ends has finished, so a
// signal that comes before the start is taken by the next session.
volatile std::sig_atomic_t g_quit = 0;

// Both clocks look at the quit request here, between one piece of work and
// the next.
bool ends_now(Host& rt) {
    if (g_quit) rt.terminate();
    return rt.ending();
}
} // namespace

void set_device(DeviceConfig config) {
    g_pending = std::move(config);
    g_pendingSet = true;
}

DeviceConfig take_device() {
    DeviceConfig c;
    if (g_pendingSet) c = std::move(g_pending);
    g_pendingSet = false;
    g_pending = DeviceConfig{};
    return c;
}

void request_quit_current() {
    g_quit = 1;
    if (Host* rt = Host::current()) rt->loop().wake();
}

Session::Session(std::unique_ptr<Host> rt) : rt_(std::move(rt)) {}

std::unique_ptr<Session> Session::start(DeviceConfig config, Osp::App::ApplicationInstanceFactory factory,
                                        const Collection::IList*, std::string* why) {
    auto refuse = [why](const char* reason) {
        if (why) *why = reason;
        return nullptr;
    };
    if (Host::current()) return refuse("an application is already running");
    if (!factory) return refuse("no application factory");
    if (!config.display) return refuse("no display given (the launcher picks one)");
    if (!config.battery) return refuse("no battery source given (the launcher picks one)");
    if (config.dataDir.empty()) config.dataDir = default_data_dir("osp");
    if (config.dataDir.empty()) config.dataDir = ".osp";
    if (config.resDir.empty()) config.resDir = "Res";
    std::unique_ptr<Session> s(new Session(std::make_unique<Host>(std::move(config))));
    Host& rt = *s->rt_;

    Osp::App::Application* app = factory();
    if (!app) {
        s->finish();
        return refuse("the application factory gave no application");
    }
    rt.adopt(app);
    bool ok = false;
    rt.dispatch([&] { ok = app->OnAppInitializing(*rt.registry()); });
    if (!ok) rt.fail(E_FAILURE);
    rt.request_redraw();
    if (rt.virtual_clock())
        rt.loop().advance_to(0, [&rt] { return ends_now(rt); });
    else
        rt.loop().drain();
    ends_now(rt);
    return s;
}

Session::~Session() {
    if (!finished_) finish();
}

bool Session::running() const { return !finished_ && !rt_->ending() && !g_quit; }
bool Session::quit_requested() const { return g_quit != 0; }
std::int64_t Session::now_ms() const { return rt_->loop().now_ms(); }

void Session::advance(std::int64_t ms) {
    if (!running() || ms < 0) return;
    Host& rt = *rt_;
    const std::int64_t now = rt.loop().now_ms();
    const std::int64_t until = ms > INT64_MAX - now ? INT64_MAX : now + ms;
    if (rt.virtual_clock())
        rt.loop().advance_to(until, [&rt] { return ends_now(rt); });
    else
        while (!ends_now(rt) && rt.loop().now_ms() < until) rt.loop().wait_and_dispatch(until);
}

void Session::run() {
    while (!finished_ && !ends_now(*rt_)) rt_->loop().wait_and_dispatch();
}

void Session::request_quit() { request_quit_current(); }

SimulatedBattery* Session::simulated_battery() { return rt_->simulated_battery(); }

void Session::set_battery_level(int level) {
    if (auto* sim = simulated_battery()) sim->set_level(level);
    rt_->loop().drain();
}

void Session::set_charger(bool on) {
    if (auto* sim = simulated_battery()) sim->set_charging(on);
    rt_->loop().drain();
}

void Session::press_softkey(int index) {
    rt_->press_softkey(index);
    rt_->loop().drain();
}

void Session::tap(int x, int y) {
    rt_->tap(x, y);
    rt_->loop().drain();
}

void Session::scroll(int x, int y, int dy) {
    rt_->scroll(x, y, dy);
    rt_->loop().drain();
}

std::string Session::describe() const {
    ScreenState state;
    state.now = rt_->loop().now_ms();
    state.running = running();
    state.frame = rt_->frame();
    state.current = rt_->current_form();
    state.battery = rt_->battery();
    state.simulated = rt_->battery_source().simulated();
    state.timers = rt_->loop().visible_deadlines();
    state.notice = rt_->notice();
    return describe_screen(state);
}

const Pixmap& Session::screen() const { return rt_->screen(); }

bool Session::screenshot(const std::string& path, std::string* why) const {
    return encode_png_file(path, rt_->screen(), why);
}

Osp::Base::result Session::finish() {
    if (finished_) return result_;
    finished_ = true;
    rt_->stop_services();
    rt_->end_app();
    result_ = rt_->exit_result();
    rt_.reset();
    g_quit = 0;  // the request has ended this session
    text_shutdown();
    return result_;
}

} // namespace osp::rt
