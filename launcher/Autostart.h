// SPDX-License-Identifier: MIT
// zelvora --autostart=on|off: the user's XDG autostart entry that starts
// zelvora --tray when they log in. Only a file that is the entry we write,
// mark and all, is ever replaced or removed.
#pragma once

#include <string>

namespace osp::launcher {

// $XDG_CONFIG_HOME/autostart/zelvora.desktop (an absolute XDG_CONFIG_HOME
// only, as for the registry folder), else ~/.config/autostart/...; empty
// when no home is known.
std::string autostart_entry_path();

// The entry that starts exe with --tray.
std::string autostart_entry(const std::string& exe);

// The line that marks an entry as ours.
inline constexpr const char* kAutostartMark = "X-Zelvora-Autostart=true";

// Writes the entry (atomically: a temporary file beside it, flushed, then
// renamed over it) or removes it. message is one line for the user: what
// was done, or why nothing was. False when it failed; also when exe holds a
// control character or is not UTF-8 (no line of the entry may come from it).
bool autostart_on(const std::string& path, const std::string& exe, std::string& message);
bool autostart_off(const std::string& path, std::string& message);

}  // namespace osp::launcher
