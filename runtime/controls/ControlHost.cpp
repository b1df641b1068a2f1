// SPDX-License-Identifier: MIT
#include "controls/ControlHost.h"

#include "controls/Form.h"

namespace osp::rt {

// Links controls to their screen: finds the host at the root of a tree, turns a control into the
// area to redraw, and takes whole trees down. Only the root's host counts, so a subtree changes
// screens with its root.
ControlHost* ControlImpl::host() const {
    const ControlImpl* c = this;
    while (c->parent) c = Access::impl(*c->parent);
    return c->rootHost;
}

void ControlHost::mark(const ControlImpl& c) {
    if (c.kind == Kind::Form || c.kind == Kind::Frame) {
        mark(Rect{0, 0, 1 << 16, 1 << 16});
        return;
    }
    if (!c.parent) {
        request_redraw();
        return;
    }
    const ControlImpl* parent = Access::impl(*c.parent);
    // Offsets are worked out for direct children of a form only; deeper controls mark everything.
    if (parent->kind != Kind::Form) {
        mark(Rect{0, 0, 1 << 16, 1 << 16});
        return;
    }
    const Rect client = static_cast<const FormImpl*>(parent)->client();
    mark(Rect{c.bounds.x + client.x, c.bounds.y + client.y, c.bounds.w, c.bounds.h}.intersect(client));
}

void dispose_tree(Osp::Ui::Control* control) {
    struct Walk {
        static void terminating(Osp::Ui::Control* c) {
            c->OnTerminating();
            ControlImpl* ci = Access::impl(*c);
            if (ci->kind == Kind::Form || ci->kind == Kind::Frame || ci->kind == Kind::Container) {
                // A copy, since OnTerminating may add or remove children and upset the loop over
                // the original.
                auto kids = static_cast<ContainerImpl*>(ci)->children;
                for (Osp::Ui::Control* k : kids) terminating(k);
            }
        }
    };
    Walk::terminating(control);
    delete control;
}

}  // namespace osp::rt
