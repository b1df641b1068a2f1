// What controls ask of the runtime, and all they may: a redraw, a control
// disposed of once the current dispatch ends, the current form, the
// composer their canvases draw through, and (from Dispatcher) the loop and
// dispatches. The runtime object implements it.
#pragma once

#include "loop/Dispatcher.h"

#include <osp/Controls.h>

namespace osp::rt {

class Composer;

class ControlHost : public Dispatcher {
public:
    // The running runtime, or null.
    static ControlHost* current();

    virtual void request_redraw() = 0;
    // Disposes of the control (OnTerminating through its tree, then delete)
    // when the outermost dispatch ends, or at once outside any.
    virtual void dispose_later(Osp::Ui::Control* control) = 0;
    virtual Osp::Ui::Controls::Form* current_form() const = 0;
    virtual Composer& composer() = 0;

protected:
    ControlHost() = default;
    ~ControlHost() = default;
    static void set_current_host(ControlHost* host);
};

// OnTerminating on each control of the tree while the whole tree stands,
// then delete.
void dispose_tree(Osp::Ui::Control* control);

} // namespace osp::rt
