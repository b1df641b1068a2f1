// SPDX-License-Identifier: MIT
#include "display/Backends.h"

#include <atomic>

namespace osp::rt {

namespace {
// Process-wide flag, atomic so that one thread can set it while another reads.
std::atomic<bool> g_lost{false};
}

bool display_lost() { return g_lost.load(); }
void set_display_lost(bool lost) { g_lost.store(lost); }

}  // namespace osp::rt
