// SPDX-License-Identifier: MIT
// The screen a display shows, as a desktop toolkit's window: it holds the
// control tree's frame, composes the current form and hands its display each
// changed frame, and owns what input means on it: hit testing, taps, scrolls
// and softkeys, the keyboard focus and the hint line, and the region to draw
// again (through the composer). A display only turns its own events into
// InputSink calls and presents frames, so every display follows these rules
// alike.
#pragma once

#include "battery/BatterySource.h"
#include "controls/Composer.h"
#include "controls/ControlHost.h"
#include "display/Display.h"
#include "loop/Dispatcher.h"
#include "screen/ButtonFocus.h"
#include "screen/HistoryOverlay.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace osp::rt {

class Screen final : public ControlHost, public InputSink {
public:
    // What the screen shows of the battery and what its keys may set.
    struct Battery {
        std::function<const BatterySnapshot&()> read;  // this turn's reading
        bool simulated = false;                        // said beside the level
        SimulatedBattery* keys = nullptr;              // the battery keys set it; null: none
        std::function<std::string()> timeLeft;         // the machine's own, beside the level; "" or null: none
        // The machine's battery history as a picture of a range, for the
        // history screen (key H); null: there is none to show.
        HistoryOverlay::Picture history;
        HistoryOverlay::HealthOf historyHealth;  // its health line; null: none
    };
    // What the user does to the screen as a whole.
    struct Events {
        std::function<void()> close;                   // end as by Terminate
        std::function<void(bool visible)> visibility;  // seen again, or no longer
    };
    // The screen takes the frame (the control tree's root) and disposes of it.
    Screen(std::unique_ptr<Display> display, Dispatcher& dispatcher, Osp::Ui::Controls::Frame* frame, Battery battery,
           Events events);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // ControlHost: the dispatch rules are the application's.
    EventLoop& loop() override { return dispatcher_.loop(); }
    bool ending() const override { return dispatcher_.ending(); }
    void dispatch(const std::function<void()>& call) override { dispatcher_.dispatch(call); }
    void defer(std::function<void()> task) override { dispatcher_.defer(std::move(task)); }
    void request_redraw() override { redrawWanted_ = true; }
    using ControlHost::mark;
    void mark(const Rect& area) override {
        composer_.mark(area);
        redrawWanted_ = true;
    }
    void dispose_later(Osp::Ui::Control* control) override;
    Osp::Ui::Controls::Form* current_form() const override;
    Composer& composer() override { return composer_; }
    const Composer& composer() const { return composer_; }

    Osp::Ui::Controls::Frame* frame() const { return frame_; }
    Display& display() const { return *display_; }
    // The application's screen, as composed (beneath the history screen too).
    const Pixmap& pixels() const { return composer_.screen(); }
    // What the display shows: the history screen while it is open.
    const Pixmap& shown_pixels() const { return history_.shown() ? history_.pixels() : composer_.screen(); }
    const HistoryOverlay& history() const { return history_; }

    // InputSink: taps, scrolls and softkeys go through the loop, as input does.
    void key(const KeyInput& key) override;
    void tap(int x, int y) override;
    void scroll(int x, int y, int dy) override;
    void close() override { events_.close(); }
    void visibility(bool visible) override;
    void press_softkey(int index);
    // Opens the history screen (as H does), if there is one and it is not open.
    void show_history();
    // The history has a new sample: the history screen, if open, draws it.
    void history_logged();

    // A short notice from the system itself ("Settings could not be saved"),
    // drawn over the bottom of the client area for kNoticeMs of the loop's
    // clock; a newer one replaces it and starts the time again.
    void show_notice(std::string text);
    const std::string& notice() const { return notice_; }
    static constexpr std::int64_t kNoticeMs = 4000;

    // Draws the current form if a redraw was asked and someone watches.
    void compose_if_wanted();
    // The keyboard focus (index into the last frame's buttons), -1 while it
    // shows on none; and the hint line's items.
    int focus_shown() const;
    const std::vector<std::string>& hint() const { return hint_; }

    // Pixels a wheel notch or an arrow key scrolls.
    static constexpr int kLineStep = 40;

private:
    // The display's input; a display that now wants the screen drawn at
    // another size (a resized window) gets a frame drawn at it.
    void display_events();
    void present(const RowSpan& changed);
    // The focus or the hint changed without the pixels: shown again.
    void present_again();
    void hand_back();
    void follow_model();
    bool scroll_by_key(Key key, int x, int y);
    bool battery_key(char ch, bool repeat);
    // The history screen's keys and taps while it shows.
    void history_key(const KeyInput& key);
    void wait_for_input();
    void history_tap(int x, int y);
    void open_history();
    void close_history();
    void present_history();
    std::string indicator_battery() const;
    std::string indicator_clock() const;
    mutable std::int64_t clockEpochMinute_ = -1;  // the minute (since the epoch) the clock text is of
    mutable int clockMinutes_ = 0;                // that minute's local time, in minutes after midnight

    std::unique_ptr<Display> display_;
    Dispatcher& dispatcher_;
    Osp::Ui::Controls::Frame* frame_;
    Battery battery_;
    Events events_;
    Composer composer_;
    EventLoop::TimerId displayPoll_ = 0;
    bool redrawWanted_ = false;
    bool visible_ = true;
    bool presented_ = false;  // a frame has gone to the display
    ButtonFocus focus_;
    bool keyboardFocus_ = false;  // the keyboard moved the focus, so it shows
    std::vector<std::string> hint_;
    std::string notice_;
    EventLoop::TimerId noticeTimer_ = 0;
    EventLoop::TimerId inputWait_ = 0;  // while the display holds an unfinished input
    HistoryOverlay history_;
};

}  // namespace osp::rt
