// The one running application and its device: loop, screen, battery,
// registry, and the dispatch rules every callback goes through.
#pragma once

#include "controls/Composer.h"
#include "controls/Impl.h"
#include "draw/PictureStore.h"
#include "lifecycle/Session.h"
#include "loop/Dispatcher.h"
#include "loop/EventLoop.h"
#include "registry/RegistryStore.h"

#include <memory>
#include <string>
#include <vector>

namespace osp::rt {

class Host : public InputSink, public Dispatcher {
public:
    explicit Host(DeviceConfig config);
    ~Host() override;

    // The running runtime, or null.
    static Host* current();

    DeviceConfig config;
    PictureStore pictures;  // what Image::DecodeN reads
    EventLoop& loop() override { return loop_; }
    const EventLoop& loop() const { return loop_; }
    bool ending() const override { return terminating; }
    void dispatch(const std::function<void()>& call) override {
        Dispatch d(*this);
        call();
    }
    std::unique_ptr<RegistryStore> store;
    Osp::App::AppRegistry* registry = nullptr;
    Osp::App::Application* app = nullptr;
    Osp::App::AppFrame* appFrame = nullptr;
    Osp::Ui::Controls::Frame* frame = nullptr;
    Composer composer;

    std::shared_ptr<std::function<void()>> batteryPoll, displayPoll;
    bool terminating = false;  // Terminate() asked; no further events are delivered
    Osp::Base::result exitResult = 0;

    // Charger and level tracking for the listener and the application.
    ListenerRef<Osp::System::IChargingEventListener> chargingListener;
    bool lastCharging = false;
    int lastLevelClass = -1;
    void battery_maybe_changed();
    // What the battery says at start, so that the first change is heard.
    void note_battery_state();
    // The battery, read once a moment: the poll, the application and the
    // frame that one wake runs share one reading of each value instead of
    // opening the same files three times. Whatever may have changed it (the
    // source's own signal, a uevent, a poll) makes the next call read again.
    bool battery_level(int& percent) const;
    bool battery_charging(bool& on) const;
    void battery_reading_stale() { levelReading_.valid = chargingReading_.valid = false; }

    // Every callback into application code runs inside a dispatch; controls
    // removed meanwhile are disposed of when the outermost one ends.
    class Dispatch {
    public:
        explicit Dispatch(Host& rt) : rt_(rt) { ++rt_.dispatchDepth_; }
        ~Dispatch();
    private:
        Host& rt_;
    };
    void dispose_later(Osp::Ui::Control* control);

    void request_redraw() { redrawWanted_ = true; }

private:
    template <class T> struct Reading {
        bool valid = false;
        std::int64_t at = 0;
        bool ok = false;
        T value{};
    };
    mutable Reading<int> levelReading_;
    mutable Reading<bool> chargingReading_;
    template <class T, class Read> bool read_once(Reading<T>& r, T& out, Read read) const;

public:
    void compose_if_wanted();

    // Input (InputSink): each posts into the loop.
    void tap(int x, int y) override;
    void press_softkey(int index) override;
    void scroll(int x, int y, int dy) override;
    void close() override;
    void battery_step(int delta) override;
    void toggle_charger() override;
    void visibility(bool visible) override;

    Osp::Ui::Controls::Form* current_form() const;
    const Pixmap& screen() const { return composer.screen(); }

    // Disposes of the control tree: OnTerminating on each control, then delete.
    static void dispose_tree(Osp::Ui::Control* control);
    void flush_graveyard();

private:
    void tap_check_button(Osp::Ui::Controls::CheckButton& button);
    void tap_list(Osp::Ui::Controls::CustomList& list, int y);
    // Calls each listener still alive, in order, while the source lives and
    // the application is not ending. Works on a copy: a listener may change
    // the registrations.
    template <class L, class Call>
    void notify(std::vector<ListenerRef<L>> listeners, const std::weak_ptr<int>& sourceLife, Call call) {
        for (auto& l : listeners) {
            if (terminating || sourceLife.expired()) return;
            if (!l.alive()) continue;
            Dispatch d(*this);
            call(*l.listener);
        }
    }

    EventLoop loop_;
    int dispatchDepth_ = 0;
    std::vector<Osp::Ui::Control*> graveyard_;
    bool redrawWanted_ = false;
    bool visible_ = true;
};

} // namespace osp::rt
