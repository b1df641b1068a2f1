// SPDX-License-Identifier: MIT
#include "base/XdgDir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace osp::rt {

// Joins the path from the environment first and the password database last, as text only: no
// folder is created or looked for.
std::string xdg_app_dir(const char* variable, const char* underHome, const std::string& app) {
    const char* xdg = std::getenv(variable);
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/" + app;
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = h;
    } else {
        std::vector<char> buf(16384);
        passwd pw{};
        passwd* found = nullptr;
        // A uid without an entry also returns 0, with found null; pw_dir points into buf, so home
        // must copy it before buf goes.
        if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
            home = found->pw_dir;
    }
    if (home.empty()) return {};
    return home + "/" + underHome + "/" + app;
}

}  // namespace osp::rt
