// SPDX-License-Identifier: MIT
// Composes the screen from the current form: background, indicator and
// title bars, the form's own OnDraw, its controls, the softkey bar.
#pragma once

#include "controls/Form.h"
#include "controls/Theme.h"
#include "display/Display.h"
#include "display/ScreenModel.h"
#include "draw/Pixmap.h"
#include "draw/Surface.h"
#include "draw/Text.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace osp::rt {

class Dispatcher;

class Composer {
public:
    Composer();

    const Pixmap& screen() const { return surface_.screen(); }
    Pixmap& screen() { return surface_.screen(); }
    // Where everything is drawn: the screen, and its copy at the drawn scale.
    Surface& surface() { return surface_; }

    // Also draws each frame at scale (drawable pixels a screen pixel) for a
    // display that shows the screen at another size; 1 (or anything out of
    // range) stops that. A new scale draws the next frame whole.
    void draw_also_at(double scale);
    double drawn_scale() const { return surface_.scale(); }
    // The last frame at that scale, or null; its changed rows are
    // changed_rows() scaled.
    const Pixmap* drawn() const { return surface_.drawn(); }

    // Draws the form (null: an empty screen) into the screen pixmap.
    void compose(Dispatcher& rt, Osp::Ui::Controls::Form* form);
    // The rows the last compose drew; empty when the frame is the one
    // before it, which a display already showing it need not be told of.
    const RowSpan& changed_rows() const { return damage_; }
    // Something changed there (screen pixels): drawn again at the next
    // compose, if what the client area follows from changed at all.
    void mark(const Rect& area);
    // What the last composed frame shows, as structure.
    const ScreenModel& model() const { return model_; }
    // Colours and text sizes, with what they remember of earlier frames.
    Theme& theme() { return theme_; }
    // Called by a canvas drawing a bitmap during OnDraw.
    void note_picture(const Rect& screenRect) { model_.pictures.push_back(screenRect.intersect(layout_screen())); }
    // The form being composed, while OnDraw runs.
    Osp::Ui::Controls::Form* drawing() const { return drawing_; }

    // A canvas call made during OnDraw: recorded, and drawn after OnDraw
    // returns unless the whole client area would come out as it already is.
    struct CanvasOp {
        Rect to, clip;
        std::uint32_t argb = 0;  // a fill's colour
        SharedPicture picture;   // shared with the bitmap; null for a fill
        bool operator==(const CanvasOp& o) const;
    };
    void record_fill(const Rect& to, const Rect& clip, std::uint32_t argb) {
        ops_.push_back({to, clip, argb, nullptr});
    }
    // Holds a reference to the picture: the application may delete the
    // bitmap before it is drawn, and the picture never changes.
    void record_bitmap(const Rect& to, const Rect& clip, SharedPicture picture) {
        ops_.push_back({to, clip, 0, std::move(picture)});
    }
    // A canvas drew straight onto the screen (outside OnDraw): what the
    // screen shows is no longer what the last compose left there.
    void screen_touched() {
        clientKey_.valid = false;
        chromeKey_ = ChromeKey{};
    }

    // Where a control lies on the screen: a form covers it whole; a form's
    // child lies in the form's client area.
    Rect screen_rect_of(const Osp::Ui::Control& c) const;
    // The topmost visible child of the form under the screen point, or null.
    static Osp::Ui::Control* child_at(Osp::Ui::Controls::Form& form, int x, int y);
    // The indicator strip's texts: the clock on the left, the battery on the right.
    void set_indicator(std::string left, std::string right) {
        indicatorLeft = std::move(left);
        indicatorRight = std::move(right);
    }
    const std::string& indicator_left() const { return indicatorLeft; }
    const std::string& indicator_right() const { return indicatorRight; }
    // A system notice shown over the bottom of the client area, "" for none.
    void set_notice(std::string text) { notice = std::move(text); }

private:
    std::string indicatorRight;
    std::string indicatorLeft;
    std::string notice;
    void draw_chrome_top(const FormImpl& f);
    void draw_indicator();
    void draw_indicator(const Rect& part);
    void draw_softkeys(const FormImpl& f);
    void draw_notice(const Rect& client);
    static Rect layout_screen();
    Theme theme_;
    void build_model(const FormImpl& f);

    // What the title and softkey bars follow from; the bars are drawn again
    // only when it changes (each covers its rows whole).
    struct ChromeKey {
        int style = -1;
        std::u16string title;
        int titleAlign = 0;
        std::u16string softkeys[Osp::Ui::Controls::SOFTKEY_COUNT];
        std::string indicatorLeft, indicatorRight;
        bool operator==(const ChromeKey&) const = default;
        ChromeKey without_indicator() const {
            ChromeKey k = *this;
            k.indicatorLeft.clear();
            k.indicatorRight.clear();
            return k;
        }
    };
    ChromeKey chrome_key(const FormImpl& f) const;
    ChromeKey chromeKey_;
    bool topDirty_ = false;  // the form's drawing covered the top bars
    bool barGone_ = true;    // the last frame had no softkey bar there

    // A visible child as the frame paints it: where it lies in the client
    // area, and its look.
    struct ChildLook {
        Rect bounds;
        std::unique_ptr<ControlLook> look;
        bool operator==(const ChildLook& o) const {
            return bounds == o.bounds && (look ? o.look && look->same_as(*o.look) : !o.look);
        }
    };
    // Everything the client area's pixels follow from: the form, its
    // background and client area, what its OnDraw drew, its controls' looks
    // (which are what they paint from) and the notice. A frame with the
    // same leaves the client area as it is.
    struct ClientKey {
        bool valid = false;
        const void* form = nullptr;
        std::uint32_t background = 0;
        Rect client;
        std::vector<CanvasOp> ops;
        std::vector<ChildLook> controls;
        std::string notice;
        bool operator==(const ClientKey&) const = default;
    };
    static std::vector<ChildLook> looks_of(const FormImpl& f);
    void draw_op(CanvasOp& op, const Rect& clip);
    std::vector<CanvasOp> ops_;
    ClientKey clientKey_;
    RowSpan damage_;
    Rect marked_;  // the union of what was marked since the last compose

    Surface surface_;
    ScreenModel model_;
    Osp::Ui::Controls::Form* drawing_ = nullptr;
};

}  // namespace osp::rt
