#include "lifecycle/Session.h"

#include "controls/Impl.h"
#include "draw/Png.h"
#include "draw/Text.h"
#include "inspect/Describe.h"
#include "lifecycle/Host.h"
#include "registry/DataDir.h"

#include <atomic>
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

std::unique_ptr<Session> Session::start(DeviceConfig config, Osp::App::ApplicationInstanceFactory factory,
                                        const Collection::IList*, std::string* why) {
    if (Host::current()) {
        if (why) *why = "an application is already running";
        return nullptr;
    }
    if (!factory) {
        if (why) *why = "no application factory";
        return nullptr;
    }
    if (config.dataDir.empty()) config.dataDir = default_data_dir("osp");
    if (config.dataDir.empty()) config.dataDir = ".osp";
    if (config.resDir.empty()) config.resDir = "Res";
    g_quit = 0;
    auto* rt = new Host(std::move(config));
    std::unique_ptr<Session> s(new Session(rt));

    rt->store = std::make_unique<RegistryStore>(rt->config.dataDir);
    rt->registry = Access::make_registry(rt->store.get());
    rt->frame = new Osp::Ui::Controls::Frame();
    rt->appFrame = Access::make_app_frame(rt->frame);
    rt->loop().after_batch = [rt] { rt->compose_if_wanted(); };

    BatterySource& battery = *rt->config.battery;
    battery.changed = [rt] {
        rt->battery_reading_stale();
        rt->loop().post([rt] { rt->battery_maybe_changed(); });
    };
    if (battery.fd() >= 0)
        rt->loop().watch_fd(battery.fd(), [rt] {
            rt->config.battery->on_readable();
            rt->battery_reading_stale();
            rt->battery_maybe_changed();
        });
    if (int every = battery.poll_interval_ms(); every > 0) {
        // Re-arms itself; not an application timer.
        auto poll = std::make_shared<std::function<void()>>();
        std::weak_ptr<std::function<void()>> weak = poll;
        *poll = [rt, every, weak] {
            rt->config.battery->on_poll();
            rt->battery_reading_stale();
            rt->battery_maybe_changed();
            if (auto p = weak.lock()) rt->loop().add_timer(rt->loop().now_ms() + every, *p, false);
        };
        rt->batteryPoll = poll;
        rt->loop().add_timer(rt->loop().now_ms() + every, *poll, false);
    }
    Display& display = *rt->config.display;
    for (int fd : display.fds()) rt->loop().watch_fd(fd, [rt] { rt->config.display->process(*rt); });
    if (int every = display.poll_interval_ms(); every > 0) {
        // Only for a backend that has nothing to wait on.
        auto poll = std::make_shared<std::function<void()>>();
        std::weak_ptr<std::function<void()>> weak = poll;
        *poll = [rt, every, weak] {
            rt->config.display->process(*rt);
            if (auto p = weak.lock()) rt->loop().add_timer(rt->loop().now_ms() + every, *p, false);
        };
        rt->displayPoll = poll;
        rt->loop().add_timer(rt->loop().now_ms() + every, *poll, false);
    }
    rt->note_battery_state();

    Osp::App::Application* app = factory();
    if (!app) {
        if (why) *why = "the application factory gave no application";
        s->finish();
        return nullptr;
    }
    Access::impl(*app)->rt = rt;
    rt->app = app;
    bool ok;
    {
        Host::Dispatch d(*rt);
        ok = app->OnAppInitializing(*rt->registry);
    }
    if (!ok) {
        rt->terminating = true;
        rt->exitResult = E_FAILURE;
    }
    rt->request_redraw();
    if (rt->loop().clock().is_virtual()) {
        bool stop = false;
        rt->loop().advance_to(0, stop);
    } else {
        rt->loop().drain();
    }
    return s;
}

Session::~Session() {
    if (!finished_) finish();
}

bool Session::running() const { return !finished_ && !rt_->terminating; }
std::int64_t Session::now_ms() const { return rt_->loop().now_ms(); }

void Session::advance(std::int64_t ms) {
    if (!running() || ms < 0) return;
    if (rt_->loop().clock().is_virtual()) {
        rt_->loop().advance_to(rt_->loop().now_ms() + ms, rt_->terminating);
    } else {
        std::int64_t until = rt_->loop().now_ms() + ms;
        while (running() && rt_->loop().now_ms() < until) {
            rt_->loop().wait_and_dispatch(until);
            if (g_quit) rt_->terminating = true;
        }
    }
}

void Session::run() {
    while (running()) {
        rt_->loop().wait_and_dispatch();
        if (g_quit) rt_->terminating = true;
    }
}

void Session::request_quit() { request_quit_current(); }

SimulatedBattery* Session::simulated_battery() { return dynamic_cast<SimulatedBattery*>(rt_->config.battery.get()); }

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

std::string Session::describe() const { return describe_screen(*rt_, running()); }

const Pixmap& Session::screen() const { return rt_->screen(); }

bool Session::screenshot(const std::string& path, std::string* why) const {
    return encode_png_file(path, rt_->screen(), why);
}

Osp::Base::result Session::finish() {
    if (finished_) return result_;
    finished_ = true;
    Host* rt = rt_;
    rt->terminating = true;
    if (rt->app) {
        Host::Dispatch d(*rt);
        rt->app->OnAppTerminating(*rt->registry, false);
    }
    rt->chargingListener = {};
    rt->batteryPoll.reset();
    rt->displayPoll.reset();
    // Events still queued are dropped; their argument lists are freed.
    rt->loop().drain();
    delete rt->app;
    rt->app = nullptr;
    if (rt->frame) Host::dispose_tree(rt->frame);
    rt->frame = nullptr;
    rt->flush_graveyard();
    rt->loop().drain();
    delete rt->appFrame;
    delete rt->registry;
    rt->store.reset();
    result_ = rt->exitResult;
    delete rt;
    rt_ = nullptr;
    text_shutdown();
    return result_;
}

} // namespace osp::rt
