// SPDX-License-Identifier: MIT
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
    focus_ = frame.focus;
    hint_ = frame.hint;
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
    view.focus = focus_;
    view.hint = hint_;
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

// Nothing more came after an ESC: it was the Escape key.
void TerminalDisplay::input_waited(InputSink& sink) {
    for (const term::KeyPress& k : keys_.flush()) key(k, sink);
}

// The terminal's keys to the screen's; its own are Ctrl+C and q (quit) and
// Ctrl+L (draw again).
void TerminalDisplay::key(const term::KeyPress& k, InputSink& sink) {
    using term::Key;
    KeyInput in;
    switch (k.key) {
    case Key::F1: in.key = rt::Key::F1; break;
    case Key::F2: in.key = rt::Key::F2; break;
    case Key::Tab: in.key = rt::Key::Tab; break;
    case Key::BackTab: in.key = rt::Key::BackTab; break;
    case Key::Down: in.key = rt::Key::Down; break;
    case Key::Up: in.key = rt::Key::Up; break;
    case Key::PageDown: in.key = rt::Key::PageDown; break;
    case Key::PageUp: in.key = rt::Key::PageUp; break;
    case Key::Home: in.key = rt::Key::Home; break;
    case Key::End: in.key = rt::Key::End; break;
    case Key::Enter: in.key = rt::Key::Enter; break;
    case Key::Escape: in.key = rt::Key::Escape; break;
    case Key::CtrlC: sink.close(); return;
    case Key::CtrlL: redraw(true); return;
    case Key::CtrlZ: mode_->suspend(); return;
    case Key::Mouse: mouse(k.mouse, sink); return;
    case Key::Char:
        if (k.ch == 'q') {
            sink.close();
            return;
        }
        in.key = rt::Key::Char;
        in.ch = k.ch;
        break;
    }
    sink.key(in);
}

// A click is the left button let go on the cells it was pressed on, as a
// click in the window, and taps there; the wheel scrolls the list it is
// over (else the tallest that scrolls) a row a notch.
void TerminalDisplay::mouse(const term::MouseReport& m, InputSink& sink) {
    using term::Button;
    const term::CellTarget* at = nullptr;
    for (const term::CellTarget& t : targets_)
        if (t.row == m.row && m.col >= t.col0 && m.col < t.col1) at = &t;
    if (m.button == Button::WheelUp || m.button == Button::WheelDown) {
        if (m.release) return;
        const ScreenModel::List* list = nullptr;
        for (const auto& l : model_.lists)
            if (l.contentHeight > l.area.h && (!list || l.area.h > list->area.h)) list = &l;
        const int x = at && at->list ? at->listX : list ? list->area.x + list->area.w / 2 : -1;
        const int y = at && at->list ? at->listY : list ? list->area.y + list->area.h / 2 : -1;
        if (x < 0) return;
        const int step = list && !list->rows.empty() && list->rows[0].height > 0 ? list->rows[0].height : 40;
        sink.scroll(x, y, (m.button == Button::WheelDown ? 1 : -1) * step);
        return;
    }
    if (m.button != Button::Left) return;
    if (!m.release) {
        pressed_ = at ? std::optional<term::CellTarget>(*at) : std::nullopt;
        return;
    }
    const bool same = pressed_ && at && pressed_->row == at->row && pressed_->col0 == at->col0;
    pressed_.reset();
    if (same && at->tap) sink.tap(at->x, at->y);
}

void TerminalDisplay::background(InputSink& sink, bool away) {
    if (away == away_) return;
    away_ = away;
    sink.visibility(!away);
}

std::unique_ptr<Display> make_terminal_display(const TerminalOptions& options, std::string* why) {
    auto mode = term::TerminalMode::enter(STDIN_FILENO, STDOUT_FILENO, why);
    if (!mode) return nullptr;
    return std::make_unique<TerminalDisplay>(std::move(mode), options, term::colour_mode_from_env());
}

}  // namespace osp::rt
