// SPDX-License-Identifier: MIT
// The platform's settings file, zelvora.conf beside the registry: one
// "key=value" line for each option it holds (is_setting: scale, low,
// critical, critical-command, full-at), blank lines and "#" comments
// allowed. The command line overrides it; --autostart=on writes the options
// given with it, so that the login's "zelvora --tray" starts with them.
#pragma once

#include "Options.h"

#include <string>
#include <utility>
#include <vector>

namespace osp::launcher {

struct Settings {
    std::string path;
    std::vector<std::string> lines;  // as read, for a save that keeps comments
    struct Value {
        std::size_t line;  // index into lines
        std::string key, value;
    };
    std::vector<Value> values;
};

// DIR/APP.conf: the file beside the registry in the registry's folder.
std::string settings_path(const std::string& dataDir, const std::string& app);

// Reads path. A missing file is no settings. A file that cannot be read, is
// not a regular file, or has a line that is no "key=value" of a setting
// with a value the option takes, is kept aside as path.broken (numbered as
// the registry's) and note says so in a phrase; the settings are then empty.
Settings load_settings(const std::string& path, std::string& note);

// Sets the options that the file holds and the command line did not give.
// A critical command from the file is dropped when --critical=0 is given.
// Returns how many values it took.
int apply_settings(const Settings& file, Options& o);

// Writes values (name, value) into the file at path, replacing those keys'
// lines and keeping the rest, atomically under the registry's lock. False
// with message set to one line when it failed; message is otherwise what
// was written.
bool save_settings(const std::string& path, const std::vector<std::pair<std::string, std::string>>& values,
                   std::string& message);

}  // namespace osp::launcher
