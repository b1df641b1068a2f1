// SPDX-License-Identifier: MIT
// Osp::Base::Runtime: listeners and timers.
#pragma once

#include <osp/Base.h>

namespace osp {
namespace rt {
class ListenerLife;
class TimerImpl;
}  // namespace rt
}  // namespace osp

namespace Osp {
namespace Base {
namespace Runtime {

// Base of every listener. The runtime never calls a listener after its
// destructor has run.
class IEventListener {
public:
    IEventListener();
    IEventListener(const IEventListener&);
    IEventListener& operator=(const IEventListener&) { return *this; }
    virtual ~IEventListener();

private:
    friend struct ::osp::rt::Access;
    ::osp::rt::ListenerLife* pLife_;
};

class Timer;

class ITimerEventListener : public virtual IEventListener {
public:
    virtual void OnTimerExpired(Timer& timer) = 0;
};

// A one-shot timer. Start on an armed timer restarts the countdown, so one
// expiry stays pending; Cancel and the destructor drop it.
class Timer : public Object {
public:
    Timer();
    ~Timer() override;

    result Construct(ITimerEventListener& listener);
    result Start(int milliseconds);
    result Cancel();

private:
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    friend struct ::osp::rt::Access;
    ::osp::rt::TimerImpl* pImpl_;
};

}  // namespace Runtime
}  // namespace Base
}  // namespace Osp
