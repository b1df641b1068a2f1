// SPDX-License-Identifier: MIT
#include "screen/Screen.h"

#include "base/Translate.h"

#include "controls/CustomList.h"
#include "controls/Form.h"
#include "controls/Layout.h"
#include "draw/Text.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <malloc.h>

using namespace Osp::Ui;
using namespace Osp::Ui::Controls;

namespace osp::rt {

namespace {

// Hint items: the softkeys the form has, by name, then how to choose (with
// check buttons) or scroll, then the simulated battery's keys.
std::vector<std::string> hint_for(const ScreenModel& model, bool batteryKeys) {
    std::vector<std::string> items;
    for (int i = 0; i < 2; ++i)
        if (model.softkeys[i].present && !model.softkeys[i].text.empty())
            items.push_back("F" + std::to_string(i + 1) + " " + model.softkeys[i].text);
    const bool scrollable = std::any_of(model.lists.begin(), model.lists.end(),
                                        [](const ScreenModel::List& l) { return l.contentHeight > l.area.h; });
    if (!model.buttons.empty()) items.push_back(tr("Tab, arrows: move   Enter: pick"));
    if (scrollable)
        items.push_back(model.buttons.empty() ? tr("arrows, PgUp, PgDn: scroll") : tr("PgUp, PgDn: scroll"));
    if (batteryKeys) items.push_back(tr("+ - level   [ ] by 10   C charger"));
    return items;
}

constexpr int kToEnd = 1 << 20;  // Home and End: further than any list, which stops at its ends

}  // namespace

Screen::Screen(std::unique_ptr<Display> display, Dispatcher& dispatcher, Frame* frame, Battery battery, Events events)
    : display_(std::move(display)), dispatcher_(dispatcher), frame_(frame), battery_(std::move(battery)),
      events_(std::move(events)), history_(battery_.history, battery_.historyHealth) {
    Access::impl(*frame_)->rootHost = this;
    EventLoop& l = loop();
    for (int fd : display_->fds()) l.watch_fd(fd, [this] { display_events(); });
    // Only for a backend that has nothing to wait on.
    displayPoll_ = l.add_repeating(display_->poll_interval_ms(), [this] { display_events(); });
}

Screen::~Screen() {
    EventLoop& l = loop();
    l.cancel_timer(displayPoll_);
    l.cancel_timer(noticeTimer_);
    l.cancel_timer(inputWait_);
    for (int fd : display_->fds()) l.unwatch_fd(fd);
    dispose_tree(frame_);
    frame_ = nullptr;
}

void Screen::dispose_later(Control* control) {
    defer([control] { dispose_tree(control); });
}

Form* Screen::current_form() const { return frame_ ? Access::impl_as<FrameImpl>(*frame_)->current : nullptr; }

void Screen::display_events() {
    display_->process(*this);
    wait_for_input();
    if (display_->drawn_scale() != composer_.drawn_scale()) request_redraw();
}

// A display holding an unfinished input (a lone Esc in the terminal) is
// asked again when its wait is over, by a deadline of the loop's rather
// than a wakeup of the display's own; each new read starts the wait afresh.
void Screen::wait_for_input() {
    EventLoop& l = loop();
    if (inputWait_ != 0) l.cancel_timer(inputWait_);
    inputWait_ = 0;
    const int ms = display_->input_wait_ms();
    if (ms < 0) return;
    inputWait_ = l.add_timer(
        l.now_ms() + ms,
        [this] {
            inputWait_ = 0;
            display_->input_waited(*this);
            wait_for_input();
        },
        false);
}

void Screen::visibility(bool visible) {
    if (visible == visible_) return;
    if (visible) {
        redrawWanted_ = true;
        // Whatever the display let go of while hidden, the next frame is
        // sent to it whole.
        presented_ = false;
        composer_.surface().restore();
    }
    visible_ = visible;
    events_.visibility(visible);
    if (visible && history_.shown()) present_history();
    if (!visible && !display_->shown()) hand_back();
}

// Put away (in the tray, or minimised) rather than covered: nobody sees the
// screen until it is shown again, so its pixels and the glyphs rendered for
// it go back to the system. The tray icon draws no text. Shown again, the
// screen is drawn whole (its keys forgotten) and the font opened anew.
void Screen::hand_back() {
    // Put away, the history screen is done with: shown again, the
    // application's screen is.
    if (history_.shown()) history_.close();
    composer_.surface().release();
    composer_.screen_touched();
    text_shutdown();
    malloc_trim(0);
}

std::string Screen::indicator_battery() const {
    const BatterySnapshot& b = battery_.read();
    if (!b.levelOk) return "";
    // A simulated battery says so beside its level, so that nobody takes it
    // for the machine's.
    return (battery_.simulated ? std::string(tr("simulated")) + "  " : std::string()) +
           std::to_string(std::clamp(b.level, 0, 100)) + " %" + (b.chargingOk && b.charging ? " \xE2\x9A\xA1" : "") +
           (battery_.timeLeft ? battery_.timeLeft() : "");
}

std::string Screen::indicator_clock() const {
    std::int64_t minutes = dispatcher_.loop().now_ms() / 60000;
    if (!dispatcher_.loop().clock().is_virtual()) {
        // Worked out once a minute: zones change their offset only on a
        // minute's turn, and each refresh within the minute shown would
        // otherwise go through the zone's rules again.
        const time_t t = time(nullptr);
        if (t / 60 != clockEpochMinute_) {
            struct tm tmv {};
            localtime_r(&t, &tmv);
            clockEpochMinute_ = t / 60;
            clockMinutes_ = tmv.tm_hour * 60 + tmv.tm_min;
        }
        minutes = clockMinutes_;
    }
    const int h = int(minutes / 60 % 24), m = int(minutes % 60);
    const char clock[] = {char('0' + h / 10), char('0' + h % 10), ':', char('0' + m / 10), char('0' + m % 10)};
    return std::string(clock, sizeof clock);
}

void Screen::compose_if_wanted() {
    if (!redrawWanted_ || ending() || !visible_ || !display_->watched()) return;
    redrawWanted_ = false;
    composer_.set_indicator(indicator_clock(), indicator_battery());
    composer_.set_notice(notice_);
    composer_.draw_also_at(display_->drawn_scale());
    composer_.compose(*this, current_form());
    // Beneath the history screen the application's goes on being drawn,
    // unseen; it is sent whole when the history closes.
    if (history_.shown()) return;
    // A frame like the one shown is not sent again; a changed one goes with
    // the rows it changed, so no display compares frames itself.
    if (!composer_.changed_rows().empty() || !presented_) present(composer_.changed_rows());
}

void Screen::follow_model() {
    const ScreenModel& m = composer_.model();
    focus_.follow(m.buttons);
    if (m.buttons.empty()) keyboardFocus_ = false;
    hint_ = hint_for(m, battery_.keys != nullptr);
}

int Screen::focus_shown() const { return keyboardFocus_ || display_->keyboard_only() ? focus_.index() : -1; }

void Screen::present(const RowSpan& changed) {
    follow_model();
    presented_ = true;
    display_->present({composer_.screen(), composer_.drawn(), composer_.model(), changed, focus_shown(), hint_});
}

void Screen::present_again() {
    if (!presented_ || ending()) return;
    if (history_.shown()) return present_history();
    display_->present({composer_.screen(), composer_.drawn(), composer_.model(), RowSpan{}, focus_shown(), hint_});
}

void Screen::press_softkey(int index) {
    loop().post([this, index] {
        Form* form = current_form();
        if (ending() || !form) return;
        Access::impl_as<FormImpl>(*form)->press_softkey(index, *this);
    });
}

void Screen::tap(int x, int y) {
    if (history_.shown()) return history_tap(x, y);
    // A pointer's tap puts the keyboard's focus away.
    if (keyboardFocus_ && !display_->keyboard_only()) {
        keyboardFocus_ = false;
        present_again();
    }
    loop().post([this, x, y] {
        Form* form = current_form();
        if (ending() || !form) return;
        auto* fi = Access::impl_as<FormImpl>(*form);
        if (fi->has_softkey_bar() && layout::softkey_bar().contains(x, y)) {
            for (int i = 0; i < SOFTKEY_COUNT; ++i)
                if (layout::softkey(i).contains(x, y)) press_softkey(i);
            return;
        }
        // The control under the tap answers it.
        if (Control* hit = Composer::child_at(*form, x, y))
            Access::impl(*hit)->tap(composer_.screen_rect_of(*hit), y, *this);
    });
}

void Screen::scroll(int x, int y, int dy) {
    if (history_.shown()) return;  // nothing scrolls on the history screen
    loop().post([this, x, y, dy] {
        Form* form = current_form();
        if (ending() || !form) return;
        Control* hit = Composer::child_at(*form, x, y);
        if (!hit || Access::impl(*hit)->kind != Kind::List) return;
        auto* list = Access::impl_as<ListImpl>(*hit);
        if (list->scroll_by(dy)) mark(*list);
    });
}

// The list under the pointer, else the tallest one that scrolls: the one a
// person means on a form with one.
bool Screen::scroll_by_key(Key key, int x, int y) {
    const ScreenModel::List* list = nullptr;
    for (const auto& l : composer_.model().lists) {
        if (l.area.contains(x, y)) {
            list = &l;
            break;
        }
        if (l.contentHeight > l.area.h && (!list || l.area.h > list->area.h)) list = &l;
    }
    if (!list) return false;
    const int page = std::max(kLineStep, list->area.h - kLineStep);
    int dy = 0;
    switch (key) {
    case Key::Up: dy = -kLineStep; break;
    case Key::Down: dy = kLineStep; break;
    case Key::PageUp: dy = -page; break;
    case Key::PageDown: dy = page; break;
    case Key::Home: dy = -kToEnd; break;
    case Key::End: dy = kToEnd; break;
    default: return false;
    }
    scroll(list->area.x + list->area.w / 2, list->area.y + list->area.h / 2, dy);
    return true;
}

bool Screen::battery_key(char ch, bool repeat) {
    SimulatedBattery* b = battery_.keys;
    if (!b) return false;
    switch (ch) {
    case '+':
    case '=': b->step(1); return true;  // '=' is '+' without Shift on most layouts
    case '-': b->step(-1); return true;
    case ']': b->step(10); return true;
    case '[': b->step(-10); return true;
    case 'c':
    case 'C':
        if (!repeat) b->toggle_charging();
        return true;
    default: return false;
    }
}

void Screen::show_history() {
    if (history_.available() && !history_.shown() && !ending()) open_history();
}

void Screen::history_logged() {
    if (!history_.shown()) return;
    history_.refresh();
    present_history();
}

void Screen::open_history() {
    const Pixmap& under = composer_.screen();
    history_.open(under.width > 0 ? under.width : layout::kScreenWidth,
                  under.height > 0 ? under.height : layout::kScreenHeight);
    present_history();
}

void Screen::close_history() {
    history_.close();
    // The application's screen as it is now, whole: it may have changed beneath.
    if (!visible_ || ending()) return;
    follow_model();
    presented_ = true;
    const Pixmap& p = composer_.screen();
    RowSpan all;
    all.add(0, p.height);
    display_->present({p, composer_.drawn(), composer_.model(), all, focus_shown(), hint_});
}

void Screen::present_history() {
    if (!visible_ || ending()) return;
    RowSpan all;
    all.add(0, history_.pixels().height);
    display_->present({history_.pixels(), nullptr, history_.model(), all, -1, history_.hint()});
}

void Screen::history_key(const KeyInput& k) {
    if (k.repeat) return;
    const bool back =
        k.key == Key::Escape || k.key == Key::Back || (k.key == Key::Char && (k.ch == 'h' || k.ch == 'H'));
    int step = 0;
    if (k.key == Key::Tab) step = 1;
    if (k.key == Key::BackTab) step = -1;
    if (k.key == Key::F1 || (k.key == Key::Char && k.ch == '1')) step = -1;
    if (k.key == Key::F2 || (k.key == Key::Char && k.ch == '2')) step = 1;
    if (back) {
        close_history();
    } else if (step != 0) {
        history_.move_range(step);
        present_history();
    }
}

void Screen::history_tap(int x, int y) {
    for (int i = 0; i < 2; ++i)
        if (history_.model().softkeys[i].area.contains(x, y)) {
            history_.move_range(i == 0 ? -1 : 1);
            present_history();
        }
}

void Screen::key(const KeyInput& k) {
    // The history screen takes every key while it shows; H opens it.
    if (history_.shown()) return history_key(k);
    if (history_.available() && k.key == Key::Char && (k.ch == 'h' || k.ch == 'H')) {
        if (!k.repeat) open_history();
        return;
    }
    // With check buttons on the screen, the keyboard chooses among them.
    if (!focus_.empty()) {
        const bool shown = focus_shown() >= 0;
        // Arrows scroll a list beside the buttons until Tab has put the
        // keyboard on the buttons.
        const bool arrowsMove = composer_.model().lists.empty() || shown;
        int step = 0;
        if (k.key == Key::Tab)
            step = 1;
        else if (k.key == Key::BackTab)
            step = -1;
        else if (arrowsMove && (k.key == Key::Down || k.key == Key::Right))
            step = 1;
        else if (arrowsMove && (k.key == Key::Up || k.key == Key::Left))
            step = -1;
        if (step != 0) {
            // The first key shows where the focus is; later ones move it.
            if (shown) focus_.move(step);
            keyboardFocus_ = true;
            present_again();
            return;
        }
        if (k.key == Key::Enter || (k.key == Key::Char && k.ch == ' ')) {
            const Rect* a = focus_.area();
            if (a && !k.repeat) tap(a->x + a->w / 2, a->y + a->h / 2);
            return;
        }
    }
    const bool softkey0 = k.key == Key::F1 || (k.key == Key::Char && k.ch == '1');
    const bool softkey1 = k.key == Key::F2 || (k.key == Key::Char && k.ch == '2');
    if (softkey0 || softkey1) {
        if (!k.repeat) press_softkey(softkey0 ? 0 : 1);
        return;
    }
    if (scroll_by_key(k.key, k.x, k.y)) return;
    if (k.key == Key::Char) battery_key(k.ch, k.repeat);
}

void Screen::show_notice(std::string text) {
    notice_ = std::move(text);
    EventLoop& l = loop();
    if (noticeTimer_ != 0) l.cancel_timer(noticeTimer_);
    // The runtime's own timer: not among the application's in the description.
    noticeTimer_ = l.add_timer(
        l.now_ms() + kNoticeMs,
        [this] {
            notice_.clear();
            noticeTimer_ = 0;
            request_redraw();
        },
        false);
    request_redraw();
}

}  // namespace osp::rt
