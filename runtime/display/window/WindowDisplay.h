// SPDX-License-Identifier: MIT
// Display backend: a desktop window (SDL2). Implements Display: shows the
// screen scaled to fit, turns clicks, drags, the wheel and keys into InputSink
// calls, and hands the loop the display connection's descriptor, so an idle
// window sleeps in poll() instead of waking to look for input.
//
// Keys go to the screen as they are (what each does is the screen's); Ctrl+Q
// is the window's own, as closing it. The screen's hint line is shown below
// it and its keyboard focus as a ring round the check button.
//
// A window lost from outside (the server gone, our connection cut, the
// window destroyed) ends the application as a closed window does and sets
// display_lost(). However large the window is made, the screen is drawn at
// most WindowLayout::kMaxScale times its size, the rest letterbox.
#pragma once

#include "display/Backends.h"
#include "display/window/WindowLayout.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace osp::rt {

class WindowDisplay : public Display {
public:
    // Null with why when SDL cannot open a window here.
    static std::unique_ptr<WindowDisplay> open(const WindowOptions& options, std::string* why);
    ~WindowDisplay() override;

    int fd() const override { return connFd_; }
    std::vector<int> fds() const override;
    void process(InputSink& sink) override;
    void present(const ComposedFrame& frame) override;
    // The scale the screen is shown at, so that the runtime draws it there.
    double drawn_scale() const override;
    // Only when the video driver gave no descriptor to wait on.
    int poll_interval_ms() const override { return connFd_ >= 0 ? -1 : kFallbackPollMs; }
    const char* name() const override { return "window"; }
    // Hidden (unmapped) or minimised windows count as not shown; showing
    // one restores and raises it.
    bool can_hide() const override { return true; }
    bool shown() const override;
    void set_shown(bool shown) override;
    void set_close_hides(bool hides) override { closeHides_ = hides; }

    static constexpr int kFallbackPollMs = 50;
    // No window is drawn wider or taller, whatever the desktop (an int inside
    // SDL holds the surface's bytes).
    static constexpr int kMostPixels = 16384;

    // The X11 window id (0 on other video drivers), for tests that drive it.
    unsigned long native_window() const { return nativeWindow_; }
    SDL_Window* sdl_window() const { return window_; }
    long uploads() const { return uploads_; }     // frames that changed and went to the texture
    long draws() const { return draws_; }         // times the whole window was drawn
    long bands() const { return bands_; }         // times only its changed rows were
    long put_aways() const { return putAways_; }  // times it was put away in the tray, all it drew let go
    // What the window holds to draw with: false once put away, until shown.
    bool holds_pixels() const { return renderer_ || frameTex_ || hintTex_ || frame_.width || scaled_.width; }
    // Where the window (or the one standing in for it) is, and its size.
    WindowPlace place() const;

private:
    WindowDisplay() = default;
    bool create(const WindowOptions& options, std::string* why);
    bool make_window(int x, int y, int w, int h, bool shown);
    bool make_renderer();
    void put_away();
    void handle(const SDL_Event& e, InputSink& sink);
    void handle_key(const SDL_Event& e, InputSink& sink);
    void redraw();
    // Draws only the texture rows changed since the last draw, when nothing
    // else needs drawing; else all of it.
    void redraw_band();
    void add_band(int top, int bottom);
    void render_hint();
    void draw_focus_ring();
    void set_icon(const std::string& path);
    void report_visibility(InputSink& sink);
    // Frame rows first..last to the texture, at the drawn size: from the
    // frame the runtime drew at that size when it did, else scaled here.
    void upload_rows(int first, int last);
    bool drawn_fits() const;
    // A texture for the current layout, filled from the whole frame.
    void rebuild_texture();
    // False while the window is larger than is drawn (asked to shrink once).
    bool window_fits();
    // Window points to drawable pixels to screen pixels.
    void point_to_screen(int wx, int wy, int& sx, int& sy) const;
    bool point_on_screen(int wx, int wy) const;
    // Leaves nothing queued that poll() cannot see: buffered events mark our
    // own descriptor readable.
    void flag_pending_events();
    // The window or the connection to its server is gone.
    bool lost() const;

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* frameTex_ = nullptr;
    SDL_Texture* hintTex_ = nullptr;
    int connFd_ = -1;
    bool connKnown_ = false;  // connFd_ taken from the first window
    int pendingFd_ = -1;      // eventfd: events already read off the connection
    unsigned long nativeWindow_ = 0;
    std::string title_, icon_;  // for each window made

    Pixmap frame_;                   // the last frame presented
    Pixmap scaled_;                  // it scaled here to the drawn size, when that is not 1:1
    const Pixmap* drawn_ = nullptr;  // while present() runs: the frame the runtime drew at that size
    bool scaledStale_ = true;        // scaled_ missed frames sent from drawn_
    Rect focus_;                     // the check button the screen's focus shows on (empty: none)
    std::string hint_;               // the keys line under the screen
    WindowLayout layout_;
    int drawW_ = 0, drawH_ = 0;              // the drawable size layout_ was made for
    int maxW_ = 0, maxH_ = 0;                // the largest window drawn
    int maxTextureW_ = 0, maxTextureH_ = 0;  // the renderer's (0: no limit)
    int refusedW_ = 0, refusedH_ = 0;        // an oversized window already asked to shrink
    bool needRedraw_ = true;
    RowSpan band_;  // texture rows changed since the window was last drawn
    bool visible_ = true;
    bool hidden_ = false;      // minimised or hidden
    bool closeHides_ = false;  // a tray holds the icon: closing hides
    bool covered_ = false;     // another window covers it whole
    bool gone_ = false;        // another client destroyed the window
    bool closed_ = false;      // the loss was reported and the application told to end

    bool pressed_ = false;  // left button or finger down
    bool dragging_ = false;
    int pressWX_ = 0, pressWY_ = 0;  // window points
    int pressSX_ = 0, pressSY_ = 0;  // screen pixels
    int lastSY_ = 0;

    long uploads_ = 0, draws_ = 0, bands_ = 0, putAways_ = 0;
};

}  // namespace osp::rt
