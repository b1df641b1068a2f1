// SPDX-License-Identifier: MIT
#include "loop/Dispatcher.h"

namespace osp::rt {

// Tests ending() and life when the loop reaches the task, not when it is posted, since either may
// change in between.
void Dispatcher::post(std::weak_ptr<int> life, std::function<void()> task) {
    loop().post([this, life = std::move(life), task = std::move(task)] {
        if (ending() || life.expired()) return;
        dispatch(task);
    });
}

}  // namespace osp::rt
