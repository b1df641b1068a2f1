#include "display/terminal/TerminalDisplay.h"

#include "display/terminal/TerminalRenderer.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace osp::rt {

TerminalDisplay::TerminalDisplay(std::unique_ptr<term::TerminalMode> mode, const TerminalOptions& options,
                                 term::ColourMode colour)
    : mode_(std::move(mode)), options_(options), colour_(colour) {}

void TerminalDisplay::present(const ComposedFrame& frame) {
    focus_.follow(frame.model.buttons);
    model_ = frame.model;
    // Kept for redraws on resize and focus moves; pictures are sampled from it.
    screen_ = frame.screen;
    redraw(false);
    mode_->bound_kept();
}

void TerminalDisplay::redraw(bool clear) {
    if (gone_) return;
    term::TerminalView view;
    mode_->size(view.cols, view.rows);
    view.colour = colour_;
    view.focus = focus_.index();
    view.simulatedBattery = options_.simulatedBattery != nullptr;
    std::vector<std::string> lines = term::render_terminal(model_, screen_, view, &targets_);

    std::string frame;
    if (clear) frame = "\x1b[0m\x1b[2J";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Each row placed by itself, so a width the terminal counts differently
        // spoils one row, not the rest of the screen.
        frame += "\x1b[" + std::to_string(i + 1) + ";1H";
        if (colour_ != term::ColourMode::None) frame += "\x1b[0m";
        frame += lines[i];
    }
    if (!clear && frame == last_) return;
    if (!mode_->write_all(frame)) {
        gone_ = true;
        return;
    }
    last_ = std::move(frame);
}

void TerminalDisplay::process(InputSink& sink) {
    mode_->bound_kept();
    pollfd p[2] = {{mode_->in(), POLLIN, 0}, {mode_->resize_fd(), POLLIN, 0}};
    if (poll(p, 2, 0) < 0) return;
    if (p[1].revents & POLLIN) {
        const term::TerminalMode::Wake w = mode_->take_wake();
        if (w.stop) {
            // Stopped from outside, as a covered screen: the application goes
            // to the background first, and comes back once the terminal is
            // ours again (now, or at the SIGCONT of a later fg).
            background(sink, true);
            mode_->stop_now();
        }
        if (mode_->taken()) background(sink, false);
        if (w.redraw) redraw(true);
    }
    if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) return;

    bool hangup = (p[0].revents & (POLLHUP | POLLERR)) && !(p[0].revents & POLLIN);
    bool gotAny = false;
    char buf[512];
    while (!hangup) {
        ssize_t n = read(mode_->in(), buf, sizeof buf);
        if (n > 0) {
            gotAny = true;
            for (const term::KeyPress& k : keys_.feed({buf, std::size_t(n)})) key(k, sink);
            if (std::size_t(n) < sizeof buf) break;
        } else if (n == 0) {
            // Readable yet nothing to read: the terminal has gone (VMIN is 0).
            hangup = !gotAny;
            break;
        } else if (errno == EINTR) {
            continue;
        } else {
            hangup = errno != EAGAIN;
            break;
        }
    }
    if (hangup) {
        gone_ = true;
        sink.close();
    }
}

void TerminalDisplay::key(const term::KeyPress& k, InputSink& sink) {
    using term::Key;
    bool buttons = !model_.buttons.empty();
    switch (k.key) {
    case Key::F1: sink.press_softkey(0); return;
    case Key::F2: sink.press_softkey(1); return;
    case Key::Tab: move_focus(1); return;
    case Key::BackTab: move_focus(-1); return;
    case Key::Down: buttons ? move_focus(1) : scroll(sink, 1, false); return;
    case Key::Up: buttons ? move_focus(-1) : scroll(sink, -1, false); return;
    case Key::PageDown: scroll(sink, 1, true); return;
    case Key::PageUp: scroll(sink, -1, true); return;
    case Key::Home: scroll_to_end(sink, -1); return;
    case Key::End: scroll_to_end(sink, 1); return;
    case Key::CtrlC: sink.close(); return;
    case Key::CtrlL: redraw(true); return;
    case Key::CtrlZ: mode_->suspend(); return;
    case Key::Mouse: mouse(k.mouse, sink); return;
    case Key::Enter: break;
    case Key::Char: break;
    }
    if (k.key == Key::Enter || k.ch == ' ') {
        if (const Rect* a = focus_.area()) sink.tap(a->x + a->w / 2, a->y + a->h / 2);
        return;
    }
    switch (k.ch) {
    case '1': sink.press_softkey(0); return;
    case '2': sink.press_softkey(1); return;
    case 'q': sink.close(); return;
    default: break;
    }
    if (!options_.simulatedBattery) return;
    switch (k.ch) {
    case '+':
    case '=': options_.simulatedBattery->step(1); return;  // '=' is '+' without Shift
    case '-': options_.simulatedBattery->step(-1); return;
    case ']': options_.simulatedBattery->step(10); return;
    case '[': options_.simulatedBattery->step(-10); return;
    case 'c':
    case 'C': options_.simulatedBattery->toggle_charging(); return;
    default: return;
    }
}

// A click is the left button let go on the cells it was pressed on, as a
// click in the window; the wheel scrolls the list it is over (else the one
// the arrows scroll) a row a notch.
void TerminalDisplay::mouse(const term::MouseReport& m, InputSink& sink) {
    using term::Button;
    const term::CellTarget* at = nullptr;
    for (const term::CellTarget& t : targets_)
        if (t.row == m.row && m.col >= t.col0 && m.col < t.col1) at = &t;
    if (m.button == Button::WheelUp || m.button == Button::WheelDown) {
        if (m.release) return;
        const int direction = m.button == Button::WheelDown ? 1 : -1;
        if (at && at->list) {
            const ScreenModel::List* list = scroll_target();
            const int step = list && !list->rows.empty() && list->rows[0].height > 0 ? list->rows[0].height : 40;
            sink.scroll(at->listX, at->listY, direction * step);
        } else {
            scroll(sink, direction, false);
        }
        return;
    }
    if (m.button != Button::Left) return;
    if (!m.release) {
        pressed_ = at ? std::optional<term::CellTarget>(*at) : std::nullopt;
        return;
    }
    const bool same = pressed_ && at && pressed_->row == at->row && pressed_->col0 == at->col0;
    pressed_.reset();
    if (!same) return;
    if (at->softkey >= 0) sink.press_softkey(at->softkey);
    else if (at->tap) sink.tap(at->x, at->y);
}

void TerminalDisplay::background(InputSink& sink, bool away) {
    if (away == away_) return;
    away_ = away;
    sink.visibility(!away);
}

void TerminalDisplay::move_focus(int step) {
    if (focus_.move(step)) redraw(false);
}

// The tallest scrollable list: the one a person means on a form with one.
const ScreenModel::List* TerminalDisplay::scroll_target() const {
    const ScreenModel::List* list = nullptr;
    for (const auto& l : model_.lists)
        if (l.contentHeight > l.area.h && (!list || l.area.h > list->area.h)) list = &l;
    return list;
}

void TerminalDisplay::scroll_to_end(InputSink& sink, int direction) {
    // The whole content: the runtime stops the list at its ends.
    if (const ScreenModel::List* list = scroll_target())
        sink.scroll(list->area.x + list->area.w / 2, list->area.y + list->area.h / 2, direction * list->contentHeight);
}

void TerminalDisplay::scroll(InputSink& sink, int direction, bool page) {
    const ScreenModel::List* list = scroll_target();
    if (!list) return;
    int step = page ? list->area.h : !list->rows.empty() && list->rows[0].height > 0 ? list->rows[0].height : 40;
    sink.scroll(list->area.x + list->area.w / 2, list->area.y + list->area.h / 2, direction * step);
}

std::unique_ptr<Display> make_terminal_display(const TerminalOptions& options, std::string* why) {
    auto mode = term::TerminalMode::enter(STDIN_FILENO, STDOUT_FILENO, why);
    if (!mode) return nullptr;
    return std::make_unique<TerminalDisplay>(std::move(mode), options, term::colour_mode_from_env());
}

} // namespace osp::rt
