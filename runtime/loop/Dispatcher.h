// What code below the runtime object (timers, controls, pictures) may ask of
// it: the loop, whether the application is ending, and a dispatch to run a
// callback into application code in. The runtime object implements it and
// is the current one while it lives.
#pragma once

#include "loop/EventLoop.h"

#include <functional>
#include <memory>

namespace osp::rt {

class Dispatcher {
public:
    // The running runtime, or null.
    static Dispatcher* current();

    virtual EventLoop& loop() = 0;
    // Terminate() was asked: nothing more is delivered to the application.
    virtual bool ending() const = 0;
    // Runs call as one dispatch: controls removed meanwhile are disposed of
    // when the outermost dispatch ends.
    virtual void dispatch(const std::function<void()>& call) = 0;

    // Posts a task that runs, as a dispatch, only while `life` is alive and
    // the application is not ending.
    void post(std::weak_ptr<int> life, std::function<void()> task);

protected:
    Dispatcher() = default;
    ~Dispatcher() = default;
    static void set_current(Dispatcher* d);
};

} // namespace osp::rt
