// Display backend: headless. The screen lives in memory only (the runtime
// keeps the composed frame); nothing to wait on, nothing to show.
#pragma once

#include "display/Display.h"

namespace osp::rt {

class HeadlessDisplay : public Display {
public:
    void present(const Pixmap&, const ScreenModel&) override { ++frames_; }
    const char* name() const override { return "headless"; }
    long frames() const { return frames_; }

private:
    long frames_ = 0;
};

} // namespace osp::rt
