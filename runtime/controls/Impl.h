// SPDX-License-Identifier: MIT
// The runtime side of the platform's controls: what every control is
// (ControlImpl) and what a container holds (ContainerImpl). Application
// objects hold only a pointer to these.
#pragma once

#include "base/Access.h"
#include "base/Json.h"
#include "controls/ControlHost.h"
#include "controls/Theme.h"
#include "display/ScreenModel.h"
#include "draw/Bitmap.h"
#include "draw/Canvas.h"
#include "draw/Pixmap.h"
#include "draw/Surface.h"

#include <osp/App.h>
#include <osp/Controls.h>
#include <osp/Graphics.h>
#include <osp/Runtime.h>
#include <osp/System.h>
#include <osp/Ui.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace osp::rt {

// A form's description gathers its controls' entries by kind.
struct Description {
    Json lists, buttons;
};

enum class Kind { Container, Form, Frame, List, CheckButton, RadioGroup };

// What a control's painting reads, taken as a value when a frame is
// composed. Painting is the look's own and reads nothing else, so two looks
// that compare equal paint the same pixels: the composer keeps the client
// area when every look is as it was, with no key kept beside the painting.
class ControlLook {
public:
    virtual ~ControlLook() = default;
    virtual bool same_as(const ControlLook& other) const = 0;
    // area is where the control lies on the screen, clip what of it shows.
    virtual void paint(Surface& screen, const Rect& area, const Rect& clip, Theme& theme) const = 0;
};

// A look made of a State (compared with its ==) and the function that paints it.
template <class State, void (*Paint)(const State&, Surface&, const Rect&, const Rect&, Theme&)>
class LookOf final : public ControlLook {
public:
    explicit LookOf(State state) : state_(std::move(state)) {}
    bool same_as(const ControlLook& other) const override {
        const auto* o = dynamic_cast<const LookOf*>(&other);
        return o && o->state_ == state_;
    }
    void paint(Surface& screen, const Rect& area, const Rect& clip, Theme& theme) const override {
        Paint(state_, screen, area, clip, theme);
    }

private:
    State state_;
};

class ControlImpl {
public:
    explicit ControlImpl(Kind k) : kind(k) {}
    virtual ~ControlImpl() = default;

    Kind kind;
    Osp::Ui::Control* self = nullptr;
    Osp::Ui::Control* parent = nullptr;
    std::u16string name;
    Rect bounds;  // relative to the parent's client area
    bool visible = true;
    std::shared_ptr<int> life = std::make_shared<int>(0);
    // Set on a screen's frame by the screen: what its tree reaches it by.
    ControlHost* rootHost = nullptr;
    // The screen this control is on (through its tree), or null.
    ControlHost* host() const;

    // Each kind of control has its look (null: it paints nothing), answers
    // its own tap and says what it shows.
    virtual std::unique_ptr<ControlLook> look() const { return nullptr; }
    // A tap at screen y within area (the control lies under it).
    virtual void tap(const Rect& area, int y, ControlHost& host) { (void)area, (void)y, (void)host; }
    virtual void add_to_model(ScreenModel& model, const Rect& area) const { (void)model, (void)area; }
    // Its entry in the screen description.
    virtual void describe(Description& d) const { (void)d; }
};

class ContainerImpl : public ControlImpl {
public:
    using ControlImpl::ControlImpl;
    std::vector<Osp::Ui::Control*> children;
};

}  // namespace osp::rt
