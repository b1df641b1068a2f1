// SPDX-License-Identifier: MIT
// Where an application's registry lives when nobody says otherwise.
#pragma once

#include <string>

namespace osp::rt {

// $XDG_CONFIG_HOME/app when that is an absolute path (XDG says a relative
// one is to be ignored), else ~/.config/app (HOME, or the password database
// when HOME is unset); empty when no home is known.
std::string default_data_dir(const std::string& app);

}  // namespace osp::rt
