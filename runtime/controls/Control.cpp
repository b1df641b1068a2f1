// SPDX-License-Identifier: MIT
// Control and Container: naming, bounds, the control tree, redraws, canvases
// and user events.
#include "controls/Form.h"
#include "controls/ControlCanvas.h"
#include "controls/Composer.h"
#include "controls/ControlHost.h"

#include <algorithm>

using namespace Osp::Base;
using namespace Osp::Graphics;
using osp::rt::Access;
using osp::rt::ContainerImpl;
using osp::rt::ControlHost;
using osp::rt::ControlImpl;

namespace Osp::Ui {

// Keeps the tree of controls and what hangs on it. A container owns its children through raw
// pointers and each child points back at its parent, so both sides must change together whenever a
// control is added, removed or deleted. Screen work goes through the host, which is looked up at
// each call by walking to the root of the tree; a control on no screen gets null, and callers
// either skip the work or return an error. Events and disposal run through the host's loop and
// dispatches when there is one.
Control::Control(ControlImpl* impl) : pImpl_(impl) { pImpl_->self = this; }

Control::~Control() {
    // A control deleted while still in a container leaves it.
    if (pImpl_->parent) {
        auto* pc = Access::impl_as<ContainerImpl>(*pImpl_->parent);
        auto& v = pc->children;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
        if (pc->kind == osp::rt::Kind::Frame) {
            auto* fi = static_cast<osp::rt::FrameImpl*>(pc);
            // A frame holds its current form in a separate pointer, so erasing the child from the
            // list isn't enough: the pointer would go on naming a deleted form.
            if (fi->current == this) fi->current = nullptr;
        }
    }
    delete pImpl_;
}

result Control::OnInitializing() { return E_SUCCESS; }
result Control::OnTerminating() { return E_SUCCESS; }
result Control::OnDraw() { return E_SUCCESS; }
void Control::OnUserEventReceivedN(RequestId, Collection::IList*) {}

void Control::SetName(const String& name) { pImpl_->name = name.Units(); }
String Control::GetName() const { return String::FromUnits(pImpl_->name); }

Rectangle Control::GetBounds() const {
    const auto& b = pImpl_->bounds;
    return Rectangle(b.x, b.y, b.w, b.h);
}

result Control::SetBounds(const Rectangle& r) {
    if (r.width < 0 || r.height < 0) return E_INVALID_ARG;
    ControlHost* rt = pImpl_->host();
    if (rt) rt->mark(*pImpl_);  // where it was
    pImpl_->bounds = {r.x, r.y, r.width, r.height};
    // Marking reads the bounds as they stand at the call, so a move takes two marks. A control
    // moved from x 0 to x 100 needs the first to clear its old place and the second to appear at
    // the new one.
    if (rt) rt->mark(*pImpl_);
    return E_SUCCESS;
}

bool Control::IsVisible() const { return pImpl_->visible; }

result Control::SetShowState(bool show) {
    pImpl_->visible = show;
    if (auto* rt = pImpl_->host()) rt->mark(*pImpl_);
    return E_SUCCESS;
}

result Control::RequestRedraw(bool show) const {
    ControlHost* rt = pImpl_->host();
    if (!rt) return E_INVALID_STATE;
    if (show) rt->request_redraw();
    // With show false this succeeds without asking for anything, yet a control on no screen has
    // already failed above.
    return E_SUCCESS;
}

Canvas* Control::GetCanvasN() const {
    ControlHost* rt = pImpl_->host();
    if (!rt) return nullptr;
    auto* canvas = new Canvas();
    auto* ci = Access::impl(*canvas);
    // The target draws for this control and checks at each call whether it is on screen; the area
    // is worked out once, here.
    ci->target = osp::rt::make_control_canvas(*const_cast<Control*>(this));
    ci->area = rt->composer().screen_rect_of(*this);
    return canvas;
}

// Takes over pArgs whatever the outcome: the list and its elements are deleted on failure as well
// as after delivery, so the caller must not touch them again.
result Control::SendUserEvent(RequestId requestId, const Collection::IList* pArgs) const {
    auto* args = const_cast<Collection::IList*>(pArgs);
    ControlHost* rt = pImpl_->host();
    auto free_args = [](Collection::IList* a) {
        if (!a) return;
        a->RemoveAll(true);
        delete a;
    };
    if (!rt) {
        free_args(args);
        return E_INVALID_STATE;
    }
    Control* target = const_cast<Control*>(this);
    // The event runs later from the loop, when the control may be gone. The weak pointer tells so
    // without touching the control.
    std::weak_ptr<int> life = pImpl_->life;
    rt->loop().post([rt, target, life, requestId, args, free_args] {
        if (!life.expired() && !rt->ending()) rt->dispatch([&] { target->OnUserEventReceivedN(requestId, args); });
        // Outside the condition, so that an event dropped for a dead control or an ending
        // application still frees its arguments.
        free_args(args);
    });
    return E_SUCCESS;
}

Container::Container(ControlImpl* impl) : Control(impl) {}

Container::~Container() {
    auto* ci = Access::impl_as<ContainerImpl>(*this);
    // Children first, last added first; each leaves the list as it goes.
    while (!ci->children.empty()) {
        Control* child = ci->children.back();
        ci->children.pop_back();
        // With the parent cleared, the child's own destructor doesn't search this list for itself.
        Access::impl(*child)->parent = nullptr;
        delete child;
    }
}

result Container::AddControl(const Control& control) {
    Control* c = const_cast<Control*>(&control);
    auto* ci = Access::impl_as<ContainerImpl>(*this);
    ControlImpl* child = Access::impl(*c);
    if (c == this) return E_INVALID_ARG;
    // A control has one parent at most: adding it here twice reports that it exists, while one
    // held by another container must be removed from there first.
    if (child->parent) return child->parent == this ? E_OBJ_ALREADY_EXIST : E_INVALID_ARG;
    if (child->kind == osp::rt::Kind::RadioGroup) return E_INVALID_ARG;
    ci->children.push_back(c);
    child->parent = this;
    if (Access::impl(*this)->kind == osp::rt::Kind::Frame && child->kind == osp::rt::Kind::Form) {
        auto* fi = Access::impl_as<osp::rt::FrameImpl>(*this);
        // The first form added to a frame becomes current by itself; later ones wait for
        // SetCurrentForm.
        if (!fi->current) fi->current = static_cast<Controls::Form*>(c);
    }
    ControlHost* rt = ci->host();
    if (rt) rt->mark(*child);
    // Findable from here on, also inside its own OnInitializing.
    if (rt) {
        rt->dispatch([c] { c->OnInitializing(); });
    } else {
        c->OnInitializing();
    }
    return E_SUCCESS;
}

result Container::RemoveControl(const Control& control) {
    Control* c = const_cast<Control*>(&control);
    auto* ci = Access::impl_as<ContainerImpl>(*this);
    auto it = std::find(ci->children.begin(), ci->children.end(), c);
    if (it == ci->children.end()) return E_OBJ_NOT_FOUND;
    ControlHost* rt = ci->host();
    if (rt) rt->mark(*Access::impl(*c));  // where it was, while it still knows
    ci->children.erase(it);
    // Cut loose before disposal, so that the destructor doesn't come back to this container.
    Access::impl(*c)->parent = nullptr;
    if (Access::impl(*this)->kind == osp::rt::Kind::Frame) {
        auto* fi = Access::impl_as<osp::rt::FrameImpl>(*this);
        if (fi->current == c) fi->current = nullptr;
    }
    if (rt) {
        rt->request_redraw();
        // The removal may come from one of the control's own handlers, so the delete waits until
        // the outermost dispatch ends. Without a host it happens at once.
        rt->dispose_later(c);
    } else {
        osp::rt::dispose_tree(c);
    }
    return E_SUCCESS;
}

// Looks through all direct children before going deeper, so a match at this level wins over one
// nested in an earlier child. Below that the search goes depth first, in the order of adding.
Control* Container::GetControl(const String& name, bool recursive) const {
    auto* ci = Access::impl_as<ContainerImpl>(*this);
    for (Control* c : ci->children)
        if (Access::impl(*c)->name == name.Units()) return c;
    if (recursive) {
        for (Control* c : ci->children) {
            auto k = Access::impl(*c)->kind;
            if (k == osp::rt::Kind::Form || k == osp::rt::Kind::Frame || k == osp::rt::Kind::Container)
                if (Control* found = static_cast<Container*>(c)->GetControl(name, true)) return found;
        }
    }
    return nullptr;
}

int Container::GetControlCount() const { return int(Access::impl_as<ContainerImpl>(*this)->children.size()); }

Control* Container::GetControlAt(int index) const {
    auto& v = Access::impl_as<ContainerImpl>(*this)->children;
    return index >= 0 && index < int(v.size()) ? v[index] : nullptr;
}

}  // namespace Osp::Ui
