// SPDX-License-Identifier: MIT
// The runtime side of Osp::Graphics::Canvas. A canvas draws on whatever made
// it (a control) through CanvasTarget, so that drawing knows nothing of
// controls or of the screen.
#pragma once

#include "draw/Bitmap.h"
#include "draw/Pixmap.h"

#include <cstdint>
#include <memory>
#include <string>

namespace osp::rt {

class CanvasTarget {
public:
    virtual ~CanvasTarget() = default;
    // False once what the canvas draws on is gone: every call then fails.
    virtual bool usable() const = 0;
    // to and clip in screen pixels; clip is the canvas's own area.
    virtual void fill(const Rect& to, std::uint32_t argb, const Rect& clip) = 0;
    virtual void draw(const Rect& to, const BitmapImpl& bitmap, const Rect& clip) = 0;
    // The colour Clear() fills with.
    virtual std::uint32_t background() const = 0;
};

class CanvasImpl {
public:
    std::unique_ptr<CanvasTarget> target;
    Rect area;  // on the screen
};

}  // namespace osp::rt
