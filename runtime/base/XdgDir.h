// SPDX-License-Identifier: MIT
// The user's XDG base folders for one application: where its settings
// (XDG_CONFIG_HOME) and its state (XDG_STATE_HOME) go when nobody says.
#pragma once

#include <string>

namespace osp::rt {

// $variable/app when that is an absolute path (XDG says a relative one is
// to be ignored), else ~/underHome/app (HOME, or the password database when
// HOME is unset); empty when no home is known.
// ("XDG_STATE_HOME", ".local/state", "zelvora") -> ~/.local/state/zelvora.
std::string xdg_app_dir(const char* variable, const char* underHome, const std::string& app);

}  // namespace osp::rt
