// The one runtime object: the running application and its device (loop,
// screen, battery, registry, pictures), built whole from what the launcher
// hands it and taken down in reverse order. Every callback into the
// application goes through its dispatch rules.
#pragma once

#include "battery/BatterySource.h"
#include "controls/Composer.h"
#include "controls/ControlHost.h"
#include "controls/Impl.h"
#include "display/Display.h"
#include "draw/PictureStore.h"
#include "loop/EventLoop.h"
#include "memory/MemoryPressure.h"
#include "lifecycle/ServiceLink.h"
#include "lifecycle/Session.h"
#include "registry/RegistryStore.h"

#include <osp/App.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace osp::rt {

class Host;

// The runtime side of Osp::App::Application.
class ApplicationImpl {
public:
    Host* rt = nullptr;
};

class Host final : public ControlHost, public InputSink {
public:
    // config must hold a display and a battery.
    explicit Host(DeviceConfig config);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The running runtime, or null.
    static Host* current();

    // Dispatcher
    EventLoop& loop() override { return loop_; }
    const EventLoop& loop() const { return loop_; }
    bool ending() const override { return terminating_; }
    void dispatch(const std::function<void()>& call) override;

    // ControlHost
    void request_redraw() override { redrawWanted_ = true; }
    using ControlHost::mark;
    void mark(const Rect& area) override {
        composer_.mark(area);
        redrawWanted_ = true;
    }
    void dispose_later(Osp::Ui::Control* control) override;
    Osp::Ui::Controls::Form* current_form() const override;
    Composer& composer() override { return composer_; }

    // The application: adopted once made, ended and deleted by end_app().
    void adopt(Osp::App::Application* app);
    Osp::App::Application* app() const { return app_; }
    // OnAppTerminating, then the application goes. Nothing is delivered after.
    void end_app();
    Osp::App::AppFrame* app_frame() const { return appFrame_; }
    Osp::App::AppRegistry* registry() const { return registry_; }
    Osp::Ui::Controls::Frame* frame() const { return frame_; }
    bool virtual_clock() const { return loop_.clock().is_virtual(); }
    SimulatedBattery* simulated_battery() const { return simulated_; }
    // For the platform services: --tray, and the time left when there is one.
    bool start_in_tray() const { return tray_; }
    power::PowerTracker* power_tracker() const { return power_.get(); }
    // The services go first at the end: nothing they ask may reach an
    // application that is ending.
    void stop_services() { services_.reset(); }
    Display& display() const { return *display_; }
    BatterySource& battery_source() const { return *battery_; }

    // Terminate() or the user's close: nothing further is delivered.
    void terminate() {
        terminating_ = true;
        loop_.wake();
    }
    void fail(Osp::Base::result r) {
        terminating_ = true;
        exitResult_ = r;
    }
    Osp::Base::result exit_result() const { return exitResult_; }

    const BatterySnapshot& battery() const;

    // A short notice from the system itself ("Settings could not be saved"),
    // drawn over the bottom of the client area for kNoticeMs of the loop's
    // clock; a newer one replaces it and starts the time again.
    void show_notice(std::string text);
    const std::string& notice() const { return notice_; }
    static constexpr std::int64_t kNoticeMs = 4000;
    // The system is short of memory: OnLowMemory, once for each report.
    void memory_low();
    void set_charging_listener(ListenerRef<Osp::System::IChargingEventListener> l) { chargingListener_ = l; }

    // Draws the current form if a redraw was asked and someone watches.
    void compose_if_wanted();
    const Pixmap& screen() const { return composer_.screen(); }

    // InputSink: each posts into the loop.
    void tap(int x, int y) override;
    void press_softkey(int index) override;
    void scroll(int x, int y, int dy) override;
    void close() override { terminate(); }
    void visibility(bool visible) override;

private:
    class Dispatch {
    public:
        explicit Dispatch(Host& rt) : rt_(rt) { ++rt_.dispatchDepth_; }
        ~Dispatch();
    private:
        Host& rt_;
    };
    void flush_graveyard();
    // The display's input; a display that now wants the screen drawn at
    // another size (a resized window) gets a frame drawn at it.
    void display_events();
    // Whatever may have changed the battery (its signal, a uevent, a poll)
    // makes the next reading fresh; a change is told to the application.
    void battery_maybe_changed();
    std::string indicator_time_left() const;
    void battery_stale() { snapshotValid_ = false; }
    // In the order they are built; taken down in reverse.
    std::unique_ptr<Display> display_;
    std::unique_ptr<BatterySource> battery_;
    SimulatedBattery* simulated_;
    std::unique_ptr<MemoryPressure> memory_;  // null: no low-memory reports
    PictureStore pictures_;
    EventLoop loop_;
    RegistryStore store_;
    Osp::App::AppRegistry* registry_;
    Osp::Ui::Controls::Frame* frame_;
    Osp::App::AppFrame* appFrame_;
    Composer composer_;
    EventLoop::TimerId batteryPoll_ = 0, displayPoll_ = 0;

    Osp::App::Application* app_ = nullptr;
    ListenerRef<Osp::System::IChargingEventListener> chargingListener_;
    bool terminating_ = false;
    Osp::Base::result exitResult_ = 0;

    mutable BatterySnapshot snapshot_;
    mutable std::uint64_t snapshotTurn_ = 0;  // the loop turn it was read in
    mutable bool snapshotValid_ = false;
    bool lastCharging_ = false;
    int lastLevelClass_ = -1;

    int dispatchDepth_ = 0;
    std::vector<Osp::Ui::Control*> graveyard_;
    bool redrawWanted_ = false;
    bool visible_ = true;
    std::string notice_;
    EventLoop::TimerId noticeTimer_ = 0;
    bool tray_ = false;
    std::unique_ptr<power::PowerTracker> power_;
    std::unique_ptr<ServiceLink> services_;  // last: taken down first
};

} // namespace osp::rt
