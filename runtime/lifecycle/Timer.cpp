// SPDX-License-Identifier: MIT
// Listener lifetimes and timers.
#include "loop/Timer.h"

#include "lifecycle/RunningApplication.h"
#include "lifecycle/Runtime.h"

using namespace Osp::Base;
using osp::rt::Access;
using osp::rt::Dispatcher;

namespace {
// The platform's timers carry no runtime: the running one's dispatch rules.
Dispatcher* running_dispatcher() {
    osp::rt::Runtime* rt = osp::rt::running_runtime();
    return rt ? &rt->life() : nullptr;
}
}  // namespace

namespace Osp::Base::Runtime {

IEventListener::IEventListener() : pLife_(new osp::rt::ListenerLife()) {}
// A copy gets a ListenerLife of its own: sharing the pointer would have both destructors delete
// it.
IEventListener::IEventListener(const IEventListener&) : pLife_(new osp::rt::ListenerLife()) {}
IEventListener::~IEventListener() { delete pLife_; }

Timer::Timer() : pImpl_(new osp::rt::TimerImpl()) {}

Timer::~Timer() {
    // Must come before the delete, since the task waiting in the loop holds bare pointers to this
    // timer and its impl.
    Cancel();
    delete pImpl_;
}

result Timer::Construct(ITimerEventListener& listener) {
    if (pImpl_->constructed) return E_INVALID_STATE;
    pImpl_->constructed = true;
    pImpl_->listener = Access::ref(listener);
    return E_SUCCESS;
}

result Timer::Start(int milliseconds) {
    if (!pImpl_->constructed) return E_INVALID_STATE;
    // Zero is accepted: the deadline is then the current time, and the listener is still called
    // from the loop, not from inside Start.
    if (milliseconds < 0) return E_INVALID_ARG;
    Dispatcher* rt = running_dispatcher();
    if (!rt) return E_INVALID_STATE;
    // Restarting: the countdown starts again and one expiry stays pending.
    Cancel();
    osp::rt::TimerImpl* impl = pImpl_;
    Timer* self = this;
    osp::rt::EventLoop& loop = rt->loop();
    // Deadlines are absolute loop time: Start(500) at 1200 ms is due at 1700 ms.
    pImpl_->pending = loop.add_timer(loop.now_ms() + milliseconds, [rt, impl, self] {
        // Cleared before the callback, so that a Start from OnTimerExpired finds nothing to cancel
        // and the id it stores is not wiped afterwards.
        impl->pending = 0;
        if (rt->ending() || !impl->listener.alive()) return;
        rt->dispatch([impl, self] { impl->listener.listener->OnTimerExpired(*self); });
    });
    return E_SUCCESS;
}

result Timer::Cancel() {
    // Once constructed, cancelling an unarmed timer succeeds.
    if (!pImpl_->constructed) return E_INVALID_STATE;
    if (pImpl_->pending) {
        if (auto* rt = running_dispatcher()) rt->loop().cancel_timer(pImpl_->pending);
        pImpl_->pending = 0;
    }
    return E_SUCCESS;
}

}  // namespace Osp::Base::Runtime
