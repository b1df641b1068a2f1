// SPDX-License-Identifier: MIT
// Display backend: terminal. Implements Display (Display.h) and
// make_terminal_display (Backends.h): the screen drawn as text in the
// terminal it runs in (over SSH too), keys and mouse clicks read from it. Text is text;
// pictures are colour half-blocks sampled from the composed frame.
#pragma once

#include "display/Backends.h"
#include "display/Display.h"
#include "display/terminal/ColourMode.h"
#include "display/terminal/KeyDecoder.h"
#include "display/terminal/TerminalMode.h"
#include "display/terminal/TerminalRenderer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace osp::rt {

class TerminalDisplay : public Display {
public:
    TerminalDisplay(std::unique_ptr<term::TerminalMode> mode, const TerminalOptions& options, term::ColourMode colour);

    int fd() const override { return mode_->in(); }
    // The keyboard and the resize pipe.
    std::vector<int> fds() const override { return {mode_->in(), mode_->resize_fd()}; }
    void process(InputSink& sink) override;
    int input_wait_ms() const override { return keys_.pending() ? term::KeyDecoder::kEscapeWaitMs : -1; }
    void input_waited(InputSink& sink) override;
    void present(const ComposedFrame& frame) override;
    const char* name() const override { return "terminal"; }
    bool keyboard_only() const override { return true; }

private:
    void redraw(bool clear);
    void key(const term::KeyPress& k, InputSink& sink);
    void mouse(const term::MouseReport& m, InputSink& sink);
    // Tells the runtime the screen went away (a stop) or came back, once.
    void background(InputSink& sink, bool away);

    std::unique_ptr<term::TerminalMode> mode_;
    TerminalOptions options_;
    term::ColourMode colour_;
    term::KeyDecoder keys_;
    ScreenModel model_;
    Pixmap screen_;
    bool gone_ = false;                        // the terminal hung up: nothing more to write
    bool away_ = false;                        // stopped from outside, not yet ours again
    int focus_ = -1;                           // the screen's focus, in model_.buttons
    std::vector<std::string> hint_;            // the screen's hint items
    std::string last_;                         // the frame last written
    std::vector<term::CellTarget> targets_;    // what the cells last written stand for
    std::optional<term::CellTarget> pressed_;  // where the left button went down
};

}  // namespace osp::rt
