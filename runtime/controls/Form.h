// SPDX-License-Identifier: MIT
// The runtime side of Form and Frame: style, title, softkeys, background,
// what the form drew last; the frame's current form.
#pragma once

#include "controls/Impl.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace osp::rt {

struct Softkey {
    std::u16string text;
    int actionId = -1;
    std::vector<ListenerRef<Osp::Ui::IActionEventListener>> listeners;
};

class FormImpl : public ContainerImpl {
public:
    FormImpl() : ContainerImpl(Kind::Form) {}
    bool constructed = false;
    int style = 0;
    std::u16string title;
    Osp::Ui::Controls::HorizontalAlignment titleAlign = Osp::Ui::Controls::ALIGNMENT_CENTER;
    std::uint32_t background = 0xFFFFFFFFu;
    Softkey softkeys[Osp::Ui::Controls::SOFTKEY_COUNT];

    // What the form drew in its last OnDraw.
    bool drawn = false;
    std::string lastPicture;     // empty: none
    std::string drawingPicture;  // collected during the current OnDraw
    bool inOnDraw = false;

    bool has_title() const {
        return style & (Osp::Ui::Controls::FORM_STYLE_TITLE | Osp::Ui::Controls::FORM_STYLE_INDICATOR);
    }
    bool has_softkey(int i) const {
        return style & (i == 0 ? Osp::Ui::Controls::FORM_STYLE_SOFTKEY_0 : Osp::Ui::Controls::FORM_STYLE_SOFTKEY_1);
    }
    bool has_softkey_bar() const { return has_softkey(0) || has_softkey(1); }
    Rect client() const;  // in form (= screen) coordinates
    // Softkey index pressed: its listeners hear the form's action id.
    void press_softkey(int index, ControlHost& host);
};

class FrameImpl : public ContainerImpl {
public:
    FrameImpl() : ContainerImpl(Kind::Frame) {}
    Osp::Ui::Controls::Form* current = nullptr;
};

}  // namespace osp::rt
