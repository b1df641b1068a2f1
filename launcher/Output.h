// SPDX-License-Identifier: MIT
// Standard output that may not be writable (a full disk, a closed pipe, a
// descriptor opened read-only): what was written must be known to have gone.
// Launcher::fail and Launcher::output_written live beside it, for the front
// and the module alike.
#pragma once

#include <string>

namespace osp::launcher {

// Flushes std::cout and stdout; false with why when anything written to them
// so far was lost.
bool flush_standard_output(std::string& why);

}  // namespace osp::launcher
