// SPDX-License-Identifier: MIT
#include "registry/DataDir.h"

#include "base/XdgDir.h"

namespace osp::rt {

// Leaves the lookup to xdg_app_dir, with .config as the directory below home.
std::string default_data_dir(const std::string& app) { return xdg_app_dir("XDG_CONFIG_HOME", ".config", app); }

}  // namespace osp::rt
