// SPDX-License-Identifier: MIT
// zelvora's commands that run without the application: --status, --watch
// and --autostart. None needs a display or loads the application library.
#pragma once

#include "Options.h"

#include <optional>

namespace osp::launcher {

// The exit code when o asks for one of them (messages already printed, as
// program), else none: the application is to start.
std::optional<int> run_power_command(const Options& o, const char* program);

}  // namespace osp::launcher
