// SPDX-License-Identifier: MIT
// Where the screen goes and where input comes from. One backend per folder:
// headless/ (in memory), window/, terminal/.
#pragma once

#include "display/ScreenModel.h"
#include "draw/Pixmap.h"

#include <algorithm>
#include <string>
#include <vector>

namespace osp::rt {

// A key as the screen's rules know it. Each display maps its own keys here
// (and keeps only its own chords: the window's close, the terminal's Ctrl+L);
// what a key does is the screen's, the same on every display.
// Escape and Back (a phone's, a media keyboard's AC Back) leave a screen the
// platform put over the application's.
enum class Key { F1, F2, Tab, BackTab, Up, Down, Left, Right, PageUp, PageDown, Home, End, Enter, Char, Escape, Back };
struct KeyInput {
    Key key = Key::Char;
    char ch = 0;          // for Key::Char: the character typed (ASCII)
    bool repeat = false;  // held down: only moves and scrolls repeat
    // Where the pointer is on the screen (screen pixels), -1 when the
    // display has none or it is elsewhere: a list under it is the one keys scroll.
    int x = -1, y = -1;
};

// The input events a display hands the screen, on the loop's thread.
class InputSink {
public:
    virtual ~InputSink() = default;
    virtual void key(const KeyInput& key) = 0;
    virtual void tap(int x, int y) = 0;             // a pointer's click or a touch, screen pixels
    virtual void scroll(int x, int y, int dy) = 0;  // wheel or drag at x, y by dy pixels (positive: content up)
    virtual void close() = 0;                       // the user closed the screen: end as by Terminate
    virtual void visibility(bool visible) = 0;      // hidden screens need not be drawn
};

// The rows of the screen a frame changed, top to bottom inclusive.
struct RowSpan {
    int top = 0;
    int bottom = -1;
    bool empty() const { return bottom < top; }
    void add(int from, int to) {  // rows from..to-1
        if (to <= from) return;
        if (empty()) {
            top = from;
            bottom = to - 1;
        } else {
            top = std::min(top, from);
            bottom = std::max(bottom, to - 1);
        }
    }
};

// One composed frame, as a display gets it.
struct ComposedFrame {
    const Pixmap& screen;      // at the screen's own size
    const Pixmap* drawn;       // the same drawn at the display's drawn_scale(), or null
    const ScreenModel& model;  // what is on it
    RowSpan changed;           // the rows of screen that differ from the frame before
    // The check button the keyboard focus shows on (index into
    // model.buttons), -1 when it shows on none.
    int focus = -1;
    // The keys that do something on this screen, a few words each, most
    // useful first: a display shows what fits.
    const std::vector<std::string>& hint;
};

class Display {
public:
    virtual ~Display() = default;
    // Readable when input is waiting (-1: none).
    virtual int fd() const { return -1; }
    // Every descriptor to wait on (by default just fd()); process() runs
    // when any of them is readable.
    virtual std::vector<int> fds() const {
        int f = fd();
        return f >= 0 ? std::vector<int>{f} : std::vector<int>{};
    }
    // Reads waiting input and hands it to the sink.
    virtual void process(InputSink&) {}
    // Shows a complete frame of the screen. A frame whose pixels did not
    // change comes only when the focus or the hint did.
    virtual void present(const ComposedFrame& frame) = 0;
    // Drawable pixels a screen pixel that the display would like the screen
    // drawn at, besides its own size: a window shown larger or smaller gets
    // text rendered at that size rather than a resampled frame. 1: none.
    virtual double drawn_scale() const { return 1; }
    // False when nobody can see the frames (headless on the real clock):
    // the runtime then draws nothing, as for a screen that is off.
    virtual bool watched() const { return true; }
    // A window can be put away and brought back (the tray icon does); other
    // screens are always shown.
    virtual bool can_hide() const { return false; }
    virtual bool shown() const { return true; }
    virtual void set_shown(bool) {}
    // While a tray holds the icon, closing the window only hides it.
    virtual void set_close_hides(bool) {}
    // The keyboard is its only input (no pointer): the focus always shows,
    // and the first key moves it rather than showing where it is.
    virtual bool keyboard_only() const { return false; }
    // Milliseconds until the backend needs process() again without fd activity (-1: never).
    virtual int poll_interval_ms() const { return -1; }
    // Milliseconds the backend waits for the rest of an input it holds (a
    // lone Esc that may begin a key's sequence); -1: it holds none. When
    // they pass with nothing more read, the screen calls input_waited.
    virtual int input_wait_ms() const { return -1; }
    virtual void input_waited(InputSink&) {}
    virtual const char* name() const = 0;
};

}  // namespace osp::rt
