// SPDX-License-Identifier: MIT
// Osp::Ui: the control tree and its listeners.
#pragma once

#include <osp/Base.h>
#include <osp/Collection.h>
#include <osp/Graphics.h>
#include <osp/Runtime.h>

namespace osp {
namespace rt {
class ControlImpl;
}
}  // namespace osp

namespace Osp {
namespace Ui {

class Control;

enum ItemStatus {
    ITEM_CHECKED,
    ITEM_UNCHECKED,
    ITEM_SELECTED,
    ITEM_HIGHLIGHTED,
};

class IActionEventListener : public virtual Osp::Base::Runtime::IEventListener {
public:
    virtual void OnActionPerformed(const Control& source, int actionId) = 0;
};

class ICustomItemEventListener : public virtual Osp::Base::Runtime::IEventListener {
public:
    virtual void OnItemStateChanged(const Control& source, int index, int itemId, int elementId, ItemStatus status) = 0;
    virtual void OnItemStateChanged(const Control& source, int index, int itemId, ItemStatus status) = 0;
};

class Control : public Osp::Base::Object {
public:
    ~Control() override;

    // Runs once the control has been added to a container.
    virtual Osp::Base::result OnInitializing();
    // Runs before the control is disposed of.
    virtual Osp::Base::result OnTerminating();
    // Runs whenever the control is drawn.
    virtual Osp::Base::result OnDraw();
    // The runtime frees pArgs with its elements after this returns.
    virtual void OnUserEventReceivedN(Osp::Base::RequestId requestId, Osp::Base::Collection::IList* pArgs);

    void SetName(const Osp::Base::String& name);
    Osp::Base::String GetName() const;
    Osp::Graphics::Rectangle GetBounds() const;
    Osp::Base::result SetBounds(const Osp::Graphics::Rectangle& bounds);
    bool IsVisible() const;
    Osp::Base::result SetShowState(bool show);

    // Draws the control and its contents again once the current event is handled.
    Osp::Base::result RequestRedraw(bool show = true) const;
    // A new canvas on the control, owned by the caller, or null.
    Osp::Graphics::Canvas* GetCanvasN() const;
    // Queues OnUserEventReceivedN(requestId, pArgs) on this control; the
    // runtime takes pArgs over and frees it with its elements after delivery.
    Osp::Base::result SendUserEvent(Osp::Base::RequestId requestId, const Osp::Base::Collection::IList* pArgs) const;

protected:
    explicit Control(::osp::rt::ControlImpl* impl);

private:
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    friend struct ::osp::rt::Access;
    ::osp::rt::ControlImpl* pImpl_;
};

class Container : public Control {
public:
    ~Container() override;

    // Takes the control over and runs its OnInitializing() before returning.
    Osp::Base::result AddControl(const Control& control);
    // Removes the control and disposes of it (after the current event).
    Osp::Base::result RemoveControl(const Control& control);
    Control* GetControl(const Osp::Base::String& name, bool recursive = false) const;
    int GetControlCount() const;
    Control* GetControlAt(int index) const;

protected:
    explicit Container(::osp::rt::ControlImpl* impl);
};

}  // namespace Ui
}  // namespace Osp
