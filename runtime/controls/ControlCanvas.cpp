// SPDX-License-Identifier: MIT
#include "controls/ControlCanvas.h"

#include "controls/Form.h"
#include "controls/Composer.h"
#include "controls/ControlHost.h"

namespace osp::rt {

namespace {

// Carries canvas drawing from a control to the screen. Each fill or picture first finds the host
// and checks that the control lies on the current form, and is dropped otherwise. While the
// composer is drawing, the call is recorded with it; at other times it goes straight to the
// surface. The control is held by a plain pointer, so usable() has to be asked before the other
// methods, which don't check its life.
class ControlCanvas : public CanvasTarget {
public:
    explicit ControlCanvas(Osp::Ui::Control& owner) : owner_(&owner), life_(Access::impl(owner)->life) {}

    bool usable() const override { return !life_.expired() && Access::impl(*owner_)->host(); }

    void fill(const Rect& to, std::uint32_t argb, const Rect& clip) override {
        ControlHost* rt = Access::impl(*owner_)->host();
        if (!rt || !on_screen(*rt)) return;
        if (rt->composer().drawing()) {
            rt->composer().record_fill(to, clip, argb);
            return;
        }
        // Tells the composer that the surface changes outside its own drawing.
        rt->composer().screen_touched();
        rt->composer().surface().fill(to, argb, clip);
    }

    void draw(const Rect& to, const BitmapImpl& bitmap, const Rect& clip) override {
        ControlHost* rt = Access::impl(*owner_)->host();
        ControlImpl* oi = Access::impl(*owner_);
        if (oi->kind == Kind::Form) {
            auto* fi = static_cast<FormImpl*>(oi);
            // Noted before the check for the screen, so a form's OnDraw leaves the picture's path
            // behind even when nothing is shown.
            if (fi->inOnDraw) fi->drawingPicture = bitmap.path;
        }
        if (!rt || !on_screen(*rt)) return;
        if (rt->composer().drawing()) {
            rt->composer().note_picture(to);
            rt->composer().record_bitmap(to, clip, bitmap.picture);
            return;
        }
        rt->composer().screen_touched();
        rt->composer().surface().picture(to, *bitmap.picture, clip);
    }

    std::uint32_t background() const override {
        const ControlImpl* oi = Access::impl(*owner_);
        if (oi->kind == Kind::Form) return static_cast<const FormImpl*>(oi)->background;
        // Controls other than forms have no colour of their own here and give opaque white.
        return 0xFFFFFFFFu;
    }

private:
    // Only a control on the current form is shown; anything else draws nothing.
    bool on_screen(ControlHost& rt) const {
        const Osp::Ui::Control* form = owner_;
        while (form && Access::impl(*form)->kind != Kind::Form) form = Access::impl(*form)->parent;
        return form && form == rt.current_form();
    }

    Osp::Ui::Control* owner_;
    std::weak_ptr<int> life_;
};

}  // namespace

std::unique_ptr<CanvasTarget> make_control_canvas(Osp::Ui::Control& owner) {
    return std::make_unique<ControlCanvas>(owner);
}

}  // namespace osp::rt
