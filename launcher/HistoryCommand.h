// SPDX-License-Identifier: MIT
// zelvora --history: the battery history read back (a report, a picture
// or the graph in the terminal). Needs no running instance, no display and
// no application library.
#pragma once

#include "Options.h"

#include <optional>

namespace osp::launcher {

// The exit code when o asks for the history (messages already printed, as
// program), else none.
std::optional<int> run_history_command(const Options& o, const char* program);

}  // namespace osp::launcher
