// SPDX-License-Identifier: MIT
// What code below the runtime's parts (timers, controls) may ask of the
// application's dispatch rules: the loop, whether the application is ending,
// a dispatch to run a callback into application code in, and work deferred
// until the outermost dispatch has ended. The application's life cycle
// implements it; each part is handed it.
#pragma once

#include "loop/EventLoop.h"

#include <functional>
#include <memory>

namespace osp::rt {

class Dispatcher {
public:
    virtual EventLoop& loop() = 0;
    // Terminate() was asked: nothing more is delivered to the application.
    virtual bool ending() const = 0;
    // Runs call as one dispatch: work deferred meanwhile runs when the
    // outermost dispatch ends.
    virtual void dispatch(const std::function<void()>& call) = 0;
    // Runs task once the outermost dispatch has ended (the latest first), or
    // at once outside any: a control removed under its own callback is
    // disposed of after it, never under it.
    virtual void defer(std::function<void()> task) = 0;

    // Posts a task that runs, as a dispatch, only while `life` is alive and
    // the application is not ending.
    void post(std::weak_ptr<int> life, std::function<void()> task);

protected:
    Dispatcher() = default;
    ~Dispatcher() = default;
};

}  // namespace osp::rt
