// SPDX-License-Identifier: MIT
// libosp-launcher.so: the launcher with the runtime, loaded by the front
// when the application is to start.
#include "LauncherModule.h"

#include "Options.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) int osp_launcher_start(osp::launcher::Launcher::Flavour flavour,
                                                                         const osp::launcher::Options& options) {
    return osp::launcher::Launcher(flavour).start(options);
}

// The front calls it by this type.
static_assert(std::is_same_v<decltype(&osp_launcher_start), osp::launcher::LauncherStartFn>);
