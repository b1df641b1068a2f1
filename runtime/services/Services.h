// SPDX-License-Identifier: MIT
// The platform services the launcher can build. Each lives in its own
// folder; a build without sd-bus (libsystemd) gives a clear reason instead
// (ServicesUnavailable.cpp).
#pragma once

#include "services/Service.h"

#include <memory>
#include <string>
#include <vector>

namespace osp::rt {

// The user's session bus connection (bus/), shared by the services on it.
class SessionBus;

// Null with why when there is no session bus or it does not answer.
// program names us in the one line said if the connection breaks later.
std::shared_ptr<SessionBus> open_session_bus(const std::string& program, std::string* why);

struct TrayOptions {
    std::string program = "osp";  // our name, for messages on stderr
    std::string id = "osp";       // the item's Id: the application's name
    std::string title = "Osp";    // its title and the tooltip's heading
    int low = 20;                 // the warning colour at or below this level (0: never)
    int critical = 5;
};
// A StatusNotifierItem with a menu (tray/).
std::unique_ptr<Service> make_tray_icon(std::shared_ptr<SessionBus> bus, const TrayOptions& options);

struct WarningOptions {
    std::string program = "osp";
    std::string appName = "Osp";
    int low = 20;      // 0: no low warning
    int critical = 5;  // 0: no critical warning
    // Run once per critical crossing: the program and its arguments.
    std::vector<std::string> criticalCommand;
};
// Low and critical warnings (notify/). bus may be null: the critical
// command still runs, without notifications.
std::unique_ptr<Service> make_battery_warnings(std::shared_ptr<SessionBus> bus, const WarningOptions& options);

// PROGRAM of --critical-command split into words as a shell would: at
// blanks, with single and double quotes and backslashes; nothing is
// expanded (no shell runs). Empty for a blank text, and empty with error
// set (one phrase) for an unclosed quote or a trailing backslash.
std::vector<std::string> split_command(const std::string& text, std::string* error = nullptr);

// Why program (a command's first word) cannot be run, as posix_spawnp
// would find it: a path, or a name looked up in PATH; empty when it can.
std::string command_not_runnable(const std::string& program);

}  // namespace osp::rt
