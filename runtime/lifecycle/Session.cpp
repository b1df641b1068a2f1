#include "lifecycle/Session.h"

#include "draw/Png.h"
#include "draw/Text.h"
#include "inspect/Describe.h"
#include "lifecycle/Host.h"
#include "registry/DataDir.h"

#include <csignal>
#include <cstdlib>

using namespace Osp::Base;

namespace osp::rt {

namespace {
DeviceConfig g_pending;
bool g_pendingSet = false;
volatile std::sig_atomic_t g_quit = 0;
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
    g_quit = 0;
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
    if (rt.virtual_clock()) {
        bool stop = false;
        rt.loop().advance_to(0, stop);
    } else {
        rt.loop().drain();
    }
    return s;
}

Session::~Session() {
    if (!finished_) finish();
}

bool Session::running() const { return !finished_ && !rt_->ending(); }
std::int64_t Session::now_ms() const { return rt_->loop().now_ms(); }

void Session::advance(std::int64_t ms) {
    if (!running() || ms < 0) return;
    EventLoop& loop = rt_->loop();
    if (rt_->virtual_clock()) {
        // The loop stops early once the application ends.
        loop.advance_to(loop.now_ms() + ms, rt_->ending_flag());
    } else {
        std::int64_t until = loop.now_ms() + ms;
        while (running() && loop.now_ms() < until) {
            loop.wait_and_dispatch(until);
            if (g_quit) rt_->terminate();
        }
    }
}

void Session::run() {
    while (running()) {
        rt_->loop().wait_and_dispatch();
        if (g_quit) rt_->terminate();
    }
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
    state.timers = rt_->loop().visible_deadlines();
    return describe_screen(state);
}

const Pixmap& Session::screen() const { return rt_->screen(); }

bool Session::screenshot(const std::string& path, std::string* why) const {
    return encode_png_file(path, rt_->screen(), why);
}

Osp::Base::result Session::finish() {
    if (finished_) return result_;
    finished_ = true;
    rt_->end_app();
    result_ = rt_->exit_result();
    rt_.reset();
    text_shutdown();
    return result_;
}

} // namespace osp::rt
