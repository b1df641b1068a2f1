// SPDX-License-Identifier: MIT
// The runtime side of Osp::Base::Runtime::Timer: a one-shot loop timer that
// calls its listener, as a dispatch, while both live.
#pragma once

#include "base/Access.h"
#include "loop/EventLoop.h"

namespace osp::rt {

class TimerImpl {
public:
    bool constructed = false;
    ListenerRef<Osp::Base::Runtime::ITimerEventListener> listener;
    EventLoop::TimerId pending = 0;  // 0 when not armed
};

}  // namespace osp::rt
