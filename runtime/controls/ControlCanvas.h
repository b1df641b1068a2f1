// SPDX-License-Identifier: MIT
// A canvas on a control: it draws on the screen only while the control is
// on the current form, and what a form draws in its OnDraw is recorded for
// the composer instead.
#pragma once

#include "draw/Canvas.h"

#include <osp/Ui.h>

#include <memory>

namespace osp::rt {

std::unique_ptr<CanvasTarget> make_control_canvas(Osp::Ui::Control& owner);

}  // namespace osp::rt
