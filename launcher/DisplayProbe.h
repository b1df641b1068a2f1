// SPDX-License-Identifier: MIT
// A bounded look at the display servers that DISPLAY and WAYLAND_DISPLAY
// name, before SDL connects to them: SDL (through Xlib or libwayland) waits
// without limit for a server that accepts the connection and never answers.
#pragma once

#include <string>

namespace osp::launcher {

enum class ServerAnswer {
    Answers,  // it replied (or closed the connection): a client will not wait on it
    Refused,  // nothing to connect to: a client fails at once
    Silent,   // connected, or still connecting, and no reply within the wait
};

// DISPLAY's value ("[protocol/][host]:display[.screen]"): connects as Xlib
// would and sends the connection setup.
ServerAnswer probe_x_server(const std::string& display, int timeoutMs);
// WAYLAND_DISPLAY's value (a name under XDG_RUNTIME_DIR, or a path): sends
// a sync request.
ServerAnswer probe_wayland_server(const std::string& name, int timeoutMs);

// False, with why, when a server named in the environment stays silent for
// timeoutMs.
bool named_display_servers_answer(std::string* why, int timeoutMs);

}  // namespace osp::launcher
