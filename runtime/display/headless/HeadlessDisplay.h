// SPDX-License-Identifier: MIT
// Display backend: headless. The screen lives in memory only (the runtime
// keeps the composed frame); nothing to wait on, nothing to show.
#pragma once

#include "display/Display.h"

namespace osp::rt {

class HeadlessDisplay : public Display {
public:
    // watched: whether anything will read the frames (a script or a
    // screenshot does; a plain run on the real clock does not).
    explicit HeadlessDisplay(bool watched = true) : watched_(watched) {}
    bool watched() const override { return watched_; }
    void present(const ComposedFrame&) override { ++frames_; }
    const char* name() const override { return "headless"; }
    long frames() const { return frames_; }

private:
    bool watched_;
    long frames_ = 0;
};

}  // namespace osp::rt
