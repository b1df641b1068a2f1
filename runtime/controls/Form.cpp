// SPDX-License-Identifier: MIT
// Form and Frame: styles, title, softkeys, client area, the current form.
#include "controls/Form.h"
#include "controls/Layout.h"
#include "controls/ControlHost.h"

#include <algorithm>

using namespace Osp::Base;
using namespace Osp::Graphics;
using osp::rt::Access;
using osp::rt::ControlHost;
using osp::rt::FormImpl;
using osp::rt::FrameImpl;

namespace osp::rt {

// Keeps a form's style, title, softkeys and background, and a frame's choice of the form to show.
// The style given to Construct decides which bars exist, and the client area is what they leave of
// the screen. Setters store their value and ask for a redraw where it shows, which does nothing
// while the form is on no screen. A softkey press goes to that key's listeners with the action id
// set for it.
Rect FormImpl::client() const {
    int top = 0;
    if (style & Osp::Ui::Controls::FORM_STYLE_INDICATOR) top += layout::kIndicatorHeight;
    if (style & Osp::Ui::Controls::FORM_STYLE_TITLE) top += layout::kTitleHeight;
    int bottom = has_softkey_bar() ? layout::kSoftkeyBarHeight : 0;
    // The top bars add up, and both they and the softkey bar come off the height: bars of 10 and
    // 20 above and 30 below would start the area at 30 and make it 60 shorter than the screen.
    return {0, top, layout::kScreenWidth, layout::kScreenHeight - top - bottom};
}

void FormImpl::press_softkey(int index, ControlHost& host) {
    // A key that the style doesn't include is ignored, even if listeners were added for it.
    if (index < 0 || index >= Osp::Ui::Controls::SOFTKEY_COUNT || !has_softkey(index)) return;
    auto& form = *static_cast<Osp::Ui::Controls::Form*>(self);
    // Read once before the first call, so every listener gets the same id even if one of them sets
    // another.
    const int actionId = softkeys[index].actionId;
    notify(host, softkeys[index].listeners, life,
           [&](Osp::Ui::IActionEventListener& l) { l.OnActionPerformed(form, actionId); });
}

}  // namespace osp::rt

namespace Osp::Ui::Controls {

// A form's bars and background change the whole screen, when it is on one.
static void redraw(const Control& c) {
    if (auto* rt = Access::impl(c)->host()) rt->request_redraw();
}

Form::Form() : Container(new FormImpl()) {}
Form::~Form() = default;

result Form::Construct(int formStyle) {
    auto* fi = Access::impl_as<FormImpl>(*this);
    if (fi->constructed) return E_INVALID_STATE;
    const int known = FORM_STYLE_TITLE | FORM_STYLE_INDICATOR | FORM_STYLE_SOFTKEY_0 | FORM_STYLE_SOFTKEY_1;
    // Any bit outside the known styles refuses the whole value, and the form stays open to another
    // Construct.
    if (formStyle < 0 || (formStyle & ~known)) return E_INVALID_ARG;
    fi->constructed = true;
    fi->style = formStyle;
    fi->bounds = {0, 0, osp::rt::layout::kScreenWidth, osp::rt::layout::kScreenHeight};
    return E_SUCCESS;
}

result Form::SetTitleText(const String& title, HorizontalAlignment alignment) {
    auto* fi = Access::impl_as<FormImpl>(*this);
    if (alignment < ALIGNMENT_LEFT || alignment > ALIGNMENT_RIGHT) return E_INVALID_ARG;
    fi->title = title.Units();
    fi->titleAlign = alignment;
    redraw(*this);
    // The title is stored and the redraw asked for in either case; the error only tells that this
    // style has no title bar to show it.
    return (fi->style & FORM_STYLE_TITLE) ? E_SUCCESS : E_INVALID_STATE;
}

String Form::GetTitleText() const { return String::FromUnits(Access::impl_as<FormImpl>(*this)->title); }

result Form::SetBackgroundColor(const Color& colour) {
    // Forces the alpha to full, so the background is opaque: 0x00123456 becomes 0xFF123456.
    Access::impl_as<FormImpl>(*this)->background = colour.GetRGB32() | 0xFF000000u;
    redraw(*this);
    return E_SUCCESS;
}

static bool valid_softkey(Softkey k) { return k == SOFTKEY_0 || k == SOFTKEY_1; }

result Form::SetSoftkeyText(Softkey softkey, const String& text) {
    if (!valid_softkey(softkey)) return E_INVALID_ARG;
    auto* fi = Access::impl_as<FormImpl>(*this);
    fi->softkeys[softkey].text = text.Units();
    redraw(*this);
    // As with the title, the text is kept even when the style lacks this softkey.
    return fi->has_softkey(softkey) ? E_SUCCESS : E_INVALID_STATE;
}

result Form::SetSoftkeyActionId(Softkey softkey, int actionId) {
    if (!valid_softkey(softkey)) return E_INVALID_ARG;
    Access::impl_as<FormImpl>(*this)->softkeys[softkey].actionId = actionId;
    return E_SUCCESS;
}

result Form::AddSoftkeyActionListener(Softkey softkey, IActionEventListener& listener) {
    if (!valid_softkey(softkey)) return E_INVALID_ARG;
    auto& ls = Access::impl_as<FormImpl>(*this)->softkeys[softkey].listeners;
    for (auto& l : ls)
        if (l.listener == &listener && l.alive()) return E_OBJ_ALREADY_EXIST;
    ls.push_back(Access::ref(listener));
    return E_SUCCESS;
}

result Form::RemoveSoftkeyActionListener(Softkey softkey, IActionEventListener& listener) {
    if (!valid_softkey(softkey)) return E_INVALID_ARG;
    auto& ls = Access::impl_as<FormImpl>(*this)->softkeys[softkey].listeners;
    auto it = std::find_if(ls.begin(), ls.end(), [&](auto& l) { return l.listener == &listener; });
    if (it == ls.end()) return E_OBJ_NOT_FOUND;
    ls.erase(it);
    return E_SUCCESS;
}

Rectangle Form::GetClientAreaBounds() const {
    osp::rt::Rect r = Access::impl_as<FormImpl>(*this)->client();
    return Rectangle(r.x, r.y, r.w, r.h);
}

Frame::Frame() : Container(new FrameImpl()) { Access::impl(*this)->bounds = osp::rt::layout::screen(); }
Frame::~Frame() = default;

result Frame::SetCurrentForm(const Form& form) {
    auto* fi = Access::impl_as<FrameImpl>(*this);
    auto& kids = fi->children;
    // Accepts direct children of the frame only, so a form has to be added before it can be made
    // current.
    if (std::find(kids.begin(), kids.end(), static_cast<const Control*>(&form)) == kids.end()) return E_INVALID_ARG;
    fi->current = const_cast<Form*>(&form);
    redraw(*this);
    return E_SUCCESS;
}

// Null until a form is added, and again after the current one is removed or deleted: no other form
// takes its place until one is set or newly added.
Form* Frame::GetCurrentForm() const { return Access::impl_as<FrameImpl>(*this)->current; }

}  // namespace Osp::Ui::Controls
