// SPDX-License-Identifier: MIT
// zelvora and osp-run; OSP_LAUNCHER_ZELVORA picks which one this is.
#include "Launcher.h"

int main(int argc, char** argv) {
    using osp::launcher::Launcher;
    std::vector<std::string> args(argv + 1, argv + argc);
    return Launcher(OSP_LAUNCHER_ZELVORA ? Launcher::Flavour::Zelvora : Launcher::Flavour::OspRun).run(args);
}
