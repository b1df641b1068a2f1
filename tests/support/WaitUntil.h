// SPDX-License-Identifier: MIT
// Waiting for what a test expects: poll a condition, doing a step between
// looks (run the loop, or sleep a little), until it holds or a generous
// bound has passed. A busy machine makes a fixed pause too short; a bound
// only fails a test whose event never comes.
#pragma once

#include <chrono>
#include <thread>

namespace osp::test {

constexpr std::chrono::milliseconds kWaitBound{15000};

// True once pred holds; false when it still does not after bound.
template <class Pred, class Step>
bool wait_until(Pred&& pred, Step&& step, std::chrono::milliseconds bound = kWaitBound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        step();
    }
    return true;
}

// For a condition that comes true on its own (another process, a file).
template <class Pred>
bool wait_until(Pred&& pred, std::chrono::milliseconds bound = kWaitBound) {
    return wait_until(
        pred, [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }, bound);
}

}  // namespace osp::test
