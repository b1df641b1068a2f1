// SPDX-License-Identifier: MIT
// The light front of zelvora and osp-run: the options and the commands that
// start no application run here, without libosp; the application is started
// by the launcher module, loaded only then.
#include "Launcher.h"

#include "AppLibrary.h"
#include "LauncherModule.h"
#include "Options.h"
#include "PowerCommands.h"

#include "base/Translate.h"

#include <dlfcn.h>

#include <cstring>
#include <iostream>
#include <optional>

namespace osp::launcher {

int Launcher::run(const std::vector<std::string>& args) {
    const bool ospRun = flavour_ == Flavour::OspRun;
    // The texts in the user's language, the front's and then the runtime's:
    // beside the executable in a build tree, else the installed catalogues.
    osp::rt::use_translations(locale_dir(executable_dir()));
    Options o;
    std::string error;
    if (!parse_command_line(args, ospRun, o, error)) return fail(error);
    if (o.help || o.version) {
        if (o.help)
            std::cout << usage(program(), ospRun);
        else
            std::cout << program() << " " << OSP_VERSION << "\n";
        return output_written() ? 0 : 1;
    }
    // A start checks its options together with its settings file's (the
    // module reads the file), and --autostart=on with the file it saves
    // to; the others as given.
    const bool command = o.history != HistoryFormat::None || o.status != StatusFormat::None ||
                         o.watch != StatusFormat::None || o.autostart;
    if (command && !o.autostart.value_or(false) && !check_options(o, error)) return fail(error);
    // --status, --watch and --autostart: no application, no display.
    // --history (and its --since) is the module's, which says first what
    // goes with it.
    if (o.history == HistoryFormat::None && !o.sinceSeconds)
        if (std::optional<int> code = run_power_command(o, program())) return *code;
    return start_in_module(o);
}

int Launcher::start_in_module(const Options& o) const {
    const std::string exeDir = executable_dir();
    const std::string path = locate_private_library(exeDir, OSP_LAUNCHER_MODULE_FILE);
    if (path.empty())
        return fail(std::string("the launcher module " OSP_LAUNCHER_MODULE_FILE " is missing (looked beside ") +
                    (exeDir.empty() ? "the executable" : exeDir) +
                    " and in its prefix's " OSP_INSTALL_LIBDIR "/zelvora); reinstall " + program());
    // Global, as the runtime was when the executable linked it: an
    // application library may count on finding the runtime's symbols.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        const char* why = dlerror();
        return fail("cannot load the launcher module " + path + ": " + (why ? why : "unknown error"));
    }
    void* sym = dlsym(handle, kLauncherStartSymbol);
    if (!sym) return fail(path + " is not this launcher's module (it has no " + kLauncherStartSymbol + ")");
    LauncherStartFn start;
    static_assert(sizeof start == sizeof sym);
    std::memcpy(&start, &sym, sizeof start);  // object to function pointer, as POSIX allows
    // Never unloaded: the runtime and the application outlive the call until exit.
    return start(flavour_, o);
}

}  // namespace osp::launcher
