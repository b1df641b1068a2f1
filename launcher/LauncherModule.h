// SPDX-License-Identifier: MIT
// The launcher module's one entry, which the light front finds with dlsym:
// it starts the application from the options the front parsed. Both sides
// are built from one tree, so the options cross as the C++ struct they are.
#pragma once

#include "Launcher.h"

namespace osp::launcher {

struct Options;

using LauncherStartFn = int (*)(Launcher::Flavour flavour, const Options& options);
inline constexpr char kLauncherStartSymbol[] = "osp_launcher_start";

}  // namespace osp::launcher
