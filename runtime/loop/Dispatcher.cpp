#include "loop/Dispatcher.h"

#include <atomic>

namespace osp::rt {

namespace {
std::atomic<Dispatcher*> g_current{nullptr};
} // namespace

Dispatcher* Dispatcher::current() { return g_current.load(std::memory_order_relaxed); }

void Dispatcher::set_current(Dispatcher* d) { g_current.store(d, std::memory_order_relaxed); }

void Dispatcher::post(std::weak_ptr<int> life, std::function<void()> task) {
    loop().post([this, life = std::move(life), task = std::move(task)] {
        if (ending() || life.expired()) return;
        dispatch(task);
    });
}

} // namespace osp::rt
