// SPDX-License-Identifier: MIT
// What controls ask of the screen they are on, and all they may: a redraw,
// a control disposed of once the current dispatch ends, the current form,
// the composer their canvases draw through, and (from Dispatcher) the loop
// and dispatches. The screen implements it; a control finds it through its
// tree (ControlImpl::host), a control on no screen has none.
#pragma once

#include "base/Access.h"
#include "loop/Dispatcher.h"

#include <osp/Controls.h>

#include <memory>
#include <vector>

namespace osp::rt {

class Composer;
class ControlImpl;
struct Rect;

class ControlHost : public Dispatcher {
public:
    virtual void request_redraw() = 0;
    // Marks what changed on the screen (screen pixels) and asks for a redraw:
    // the composer draws again only what was marked.
    virtual void mark(const Rect& area) = 0;
    // Marks where the control lies: the whole screen for a form or the
    // frame, its rectangle in the form's client area for a form's child,
    // nothing for a control on no form yet.
    void mark(const ControlImpl& control);
    // Disposes of the control (OnTerminating through its tree, then delete)
    // when the outermost dispatch ends, or at once outside any.
    virtual void dispose_later(Osp::Ui::Control* control) = 0;
    virtual Osp::Ui::Controls::Form* current_form() const = 0;
    virtual Composer& composer() = 0;

protected:
    ControlHost() = default;
    ~ControlHost() = default;
};

// Calls each listener still alive, in order, each as a dispatch, while the
// source lives and the application is not ending. Works on a copy: a
// listener may change the registrations.
template <class L, class Call>
void notify(ControlHost& host, std::vector<ListenerRef<L>> listeners, const std::weak_ptr<int>& sourceLife, Call call) {
    for (auto& l : listeners) {
        if (host.ending() || sourceLife.expired()) return;
        if (!l.alive()) continue;
        host.dispatch([&] { call(*l.listener); });
    }
}

// OnTerminating on each control of the tree while the whole tree stands,
// then delete.
void dispose_tree(Osp::Ui::Control* control);

}  // namespace osp::rt
