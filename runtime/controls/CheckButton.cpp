// SPDX-License-Identifier: MIT
// CheckButton and RadioGroup: selection, taps, and the group's rule that at
// most one of its buttons is selected.
#include "base/Utf16.h"
#include "controls/CheckButton.h"
#include "controls/ControlHost.h"

#include <algorithm>

using namespace Osp::Base;
using namespace Osp::Graphics;
using osp::rt::Access;
using osp::rt::CheckButtonImpl;
using osp::rt::ControlHost;
using osp::rt::RadioGroupImpl;

namespace osp::rt {

namespace {

// Paints check and radio buttons, handles their taps and keeps the groups they belong to. A tap
// picks an action id, changes the selection through SetSelected, which clears the rest of the
// group and marks what changed, and then tells the listeners. Painting works from a copied look,
// not from the live button. Button and group point at each other with plain pointers, so Add,
// Remove and both destructors must keep the two sides in step.
void paint_check_button(const CheckButtonLook& b, Surface& screen, const Rect& area, const Rect& clip, Theme& theme) {
    const Rect box = area.intersect(clip);
    if (box.empty()) return;
    Rect face{area.x, area.y + 6, area.w, area.h - 12};
    if (b.backgroundStyle != Osp::Ui::Controls::BACKGROUND_STYLE_NONE) {
        screen.round_rect(face, 14, b.selected ? Theme::kAccent : Theme::kButtonEdge, box);
        screen.round_rect({face.x + 2, face.y + 2, face.w - 4, face.h - 4}, 12,
                          b.selected ? 0xFFE7F0FA : Theme::kButtonFace, box);
    }
    std::string text = utf8_from_utf16(b.text);
    int markSpace = 80;
    // The text starts 28 in and stops 80 short of the right edge: a face 300 wide leaves it 192.
    // The mark's centre lies 44 from that edge, so even the radio circle of radius 17 keeps clear
    // of the text.
    TextStyle st = theme.fitted(text, 30, face.w - markSpace - 28, Theme::kButtonText,
                                b.selected ? Weight::Bold : Weight::Regular);
    screen.text({face.x + 28, face.y, face.w - markSpace - 28, face.h}, text, st, Align::Left, box);
    int cx = face.x + face.w - 44, cy = face.y + face.h / 2;
    if (b.radio) {
        // Painted from large to small, each circle covering the middle of the one before: radius
        // 17 under 14 leaves a ring 3 wide.
        screen.circle(cx, cy, 17, b.selected ? Theme::kAccent : 0xFF8A949F, box);
        screen.circle(cx, cy, 14, Theme::kLight, box);
        if (b.selected) screen.circle(cx, cy, 9, Theme::kAccent, box);
    } else {
        Rect mark{cx - 16, cy - 16, 32, 32};
        screen.round_rect(mark, 6, b.selected ? Theme::kAccent : 0xFF8A949F, box);
        screen.round_rect({mark.x + 3, mark.y + 3, 26, 26}, 4, b.selected ? Theme::kAccent : Theme::kLight, box);
        if (b.selected) {
            TextStyle tick{26, Theme::kLight, Weight::Bold};
            screen.text(mark, "\xE2\x9C\x93", tick, Align::Center, box);
        }
    }
}

}  // namespace

// The composer compares looks between frames to decide whether to redraw, so whatever the painting
// reads has to be copied in here; a value left out could change without the screen following.
std::unique_ptr<ControlLook> CheckButtonImpl::look() const {
    return std::make_unique<LookOf<CheckButtonLook, paint_check_button>>(
        CheckButtonLook{backgroundStyle, selected, is_radio(), text});
}

void CheckButtonImpl::tap(const Rect&, int, ControlHost& host) {
    auto& button = *static_cast<Osp::Ui::Controls::CheckButton*>(self);
    // The id is chosen before SetSelected overwrites the old state. With checkedId 1 and
    // selectedId 3, a radio button's first tap sends 1 and the next sends 3; with selectedId at -1
    // both send 1.
    int actionId;
    if (is_radio()) {
        // A radio button stays selected when tapped again.
        actionId = selected && selectedId != -1 ? selectedId : checkedId;
        button.SetSelected(true);
    } else {
        bool now = !selected;
        button.SetSelected(now);
        actionId = now ? checkedId : uncheckedId;
    }
    // Told last, so a listener asking IsSelected gets the new state. SetSelected itself tells
    // nobody, so selecting from code raises no action here.
    notify(host, listeners, life, [&](Osp::Ui::IActionEventListener& l) { l.OnActionPerformed(button, actionId); });
}

void CheckButtonImpl::add_to_model(ScreenModel& model, const Rect& area) const {
    model.buttons.push_back({area, utf8_from_utf16(text), selected, is_radio()});
}

void CheckButtonImpl::describe(Description& d) const {
    // These are the control's own bounds, whereas add_to_model receives an area the composer has
    // already moved to screen position and cut to the client area.
    d.buttons.element()
        .raw("{")
        .key("text", true)
        .str16(text)
        .key("selected")
        .boolean(selected)
        .key("bounds")
        .rect(bounds)
        .raw("}");
}

}  // namespace osp::rt

namespace Osp::Ui::Controls {

CheckButton::CheckButton() : Control(new CheckButtonImpl()) {}

CheckButton::~CheckButton() {
    auto* bi = Access::impl_as<CheckButtonImpl>(*this);
    // A pointer left in the group's list would be followed by the next SetSelected on another of
    // its buttons.
    if (bi->group) {
        auto& v = bi->group->buttons;
        v.erase(std::remove(v.begin(), v.end(), bi), v.end());
    }
}

result CheckButton::Construct(const Rectangle& bounds, CheckButtonStyle style, BackgroundStyle backgroundStyle,
                              bool showTitle, const String& text, GroupStyle) {
    auto* bi = Access::impl_as<CheckButtonImpl>(*this);
    if (bi->constructed) return E_INVALID_STATE;
    if (bounds.width < 0 || bounds.height < 0) return E_INVALID_ARG;
    if (style < CHECK_BUTTON_STYLE_MARK || style > CHECK_BUTTON_STYLE_RADIO_WITH_DIVIDER) return E_INVALID_ARG;
    // Set only once the arguments have passed, so a refused call can be repeated with better ones.
    // A width or height of zero is accepted.
    bi->constructed = true;
    bi->bounds = {bounds.x, bounds.y, bounds.width, bounds.height};
    bi->style = style;
    bi->backgroundStyle = backgroundStyle;
    bi->showTitle = showTitle;
    bi->text = text.Units();
    return E_SUCCESS;
}

void CheckButton::SetActionId(int checkedActionId, int uncheckedActionId, int selectedActionId) {
    auto* bi = Access::impl_as<CheckButtonImpl>(*this);
    bi->checkedId = checkedActionId;
    bi->uncheckedId = uncheckedActionId;
    bi->selectedId = selectedActionId;
}

result CheckButton::AddActionEventListener(IActionEventListener& listener) {
    // Adding a listener twice stores two entries, and RemoveActionEventListener takes out only the
    // first.
    Access::impl_as<CheckButtonImpl>(*this)->listeners.push_back(Access::ref(listener));
    return E_SUCCESS;
}

result CheckButton::RemoveActionEventListener(IActionEventListener& listener) {
    auto& ls = Access::impl_as<CheckButtonImpl>(*this)->listeners;
    auto it = std::find_if(ls.begin(), ls.end(), [&](auto& l) { return l.listener == &listener; });
    if (it == ls.end()) return E_OBJ_NOT_FOUND;
    ls.erase(it);
    return E_SUCCESS;
}

void CheckButton::SetSelected(bool select) {
    auto* bi = Access::impl_as<CheckButtonImpl>(*this);
    ControlHost* rt = bi->host();
    // Only selecting touches the others; deselecting a grouped button may leave the group with
    // none selected.
    if (select && bi->group)
        for (CheckButtonImpl* other : bi->group->buttons)
            if (other != bi && other->selected) {
                other->selected = false;
                // Without a host the state still changes and just the redraw mark is skipped.
                if (rt) rt->mark(*other);
            }
    bi->selected = select;
    if (rt) rt->mark(*bi);
}

bool CheckButton::IsSelected() const { return Access::impl_as<CheckButtonImpl>(*this)->selected; }

String CheckButton::GetText() const { return String::FromUnits(Access::impl_as<CheckButtonImpl>(*this)->text); }

RadioGroup::RadioGroup() : Control(new RadioGroupImpl()) {}

RadioGroup::~RadioGroup() {
    // Buttons may outlive their group; clearing the link keeps their SetSelected and destructor
    // from reaching a dead one.
    for (CheckButtonImpl* b : Access::impl_as<RadioGroupImpl>(*this)->buttons) b->group = nullptr;
}

result RadioGroup::Construct() { return E_SUCCESS; }

result RadioGroup::Add(const CheckButton& button) {
    auto* gi = Access::impl_as<RadioGroupImpl>(*this);
    auto* bi = Access::impl_as<CheckButtonImpl>(button);
    if (bi->group == gi) return E_OBJ_ALREADY_EXIST;
    // A button belongs to one group at a time and must be removed from its old one before joining
    // another.
    if (bi->group) return E_INVALID_ARG;
    // Joining keeps the rule: a selected newcomer clears the others.
    if (bi->selected)
        for (CheckButtonImpl* other : gi->buttons) other->selected = false;
    gi->buttons.push_back(bi);
    bi->group = gi;
    return E_SUCCESS;
}

result RadioGroup::Remove(const CheckButton& button) {
    auto* gi = Access::impl_as<RadioGroupImpl>(*this);
    auto* bi = Access::impl_as<CheckButtonImpl>(button);
    auto it = std::find(gi->buttons.begin(), gi->buttons.end(), bi);
    if (it == gi->buttons.end()) return E_OBJ_NOT_FOUND;
    gi->buttons.erase(it);
    // The button keeps its selected state, but is_radio now depends on its style alone, so one
    // with a mark style toggles again when tapped.
    bi->group = nullptr;
    return E_SUCCESS;
}

int RadioGroup::GetItemCount() const { return int(Access::impl_as<RadioGroupImpl>(*this)->buttons.size()); }

}  // namespace Osp::Ui::Controls
