// SPDX-License-Identifier: MIT
// The window of a start in the tray (make_window_display_when_shown): the
// window module, SDL and the window are loaded and made only when it is to be
// shown, and let go again whenever it is put away in the tray, so an icon
// that waits in the tray costs what a headless run does. Until it is shown
// nobody watches the frames, so the screen draws none.
//
// The loop waits on one descriptor of ours (an epoll set): the window's own
// descriptors come and go inside it with the window.
#pragma once

#include "display/Backends.h"
#include "display/window/LingeringMappings.h"
#include "display/window/WindowModule.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace osp::rt {

class WindowWhenShown final : public Display {
public:
    // Null with why when the descriptors it waits on cannot be made.
    static std::unique_ptr<WindowWhenShown> make(const WindowOptions& options, std::string modulePath,
                                                 std::string* why);
    ~WindowWhenShown() override;

    std::vector<int> fds() const override { return {epoll_}; }
    void process(InputSink& sink) override;
    void present(const ComposedFrame& frame) override;
    double drawn_scale() const override { return window_ ? window_->drawn_scale() : 1; }
    bool watched() const override { return window_ != nullptr; }
    bool can_hide() const override { return true; }
    bool shown() const override { return window_ && window_->shown(); }
    void set_shown(bool shown) override;
    void set_close_hides(bool hides) override;
    int input_wait_ms() const override { return window_ ? window_->input_wait_ms() : -1; }
    void input_waited(InputSink& sink) override;
    const char* name() const override { return "window"; }

    // For tests: the window while there is one, and whether the module is loaded.
    const Display* window() const { return window_.get(); }
    bool module_loaded() const { return module_ != nullptr; }
    long made() const { return made_; }  // windows made so far

private:
    WindowWhenShown(WindowOptions options, std::string modulePath)
        : options_(std::move(options)), modulePath_(std::move(modulePath)) {}
    bool open(std::string* why);
    // The window put away in the tray: it, SDL and the module go, and what
    // of theirs cannot go is handed back.
    void let_go();
    void watch_window(bool watch);
    void wake();
    // The screen hears each change of being seen once, whoever caused it.
    void tell(InputSink& sink, bool visible);

    WindowOptions options_;
    std::string modulePath_;
    std::unique_ptr<WindowModule> module_;
    std::unique_ptr<Display> window_;
    std::optional<LingeringMappings> lingering_;  // the file mappings before the first window
    std::vector<int> watched_;                    // the window's descriptors in epoll_
    int epoll_ = -1;
    int wake_ = -1;           // eventfd: process() has something to do
    int poll_ = -1;           // timerfd, for a window that has nothing to wait on
    bool told_ = true;        // what the screen last heard: it starts out seen
    bool tellShown_ = false;  // a window was just made: the screen is told so
    bool closeHides_ = false;
    bool failed_ = false;  // could not be made, and no tray can show it later
    long made_ = 0;
};

}  // namespace osp::rt
