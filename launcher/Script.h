// SPDX-License-Identifier: MIT
// The launcher's script language: one command a line, "#" starts a comment.
// Parsing checks the whole text before anything runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace osp::launcher {

// The longest wait: a year of virtual time. Longer ones are mistakes, and
// would keep the run busy for hours of timers.
constexpr std::int64_t kMaxWaitMs = 365LL * 24 * 3600 * 1000;

struct ScriptCommand {
    enum class Kind { Wait, Battery, Charger, Softkey, Tap, Dump, Screenshot };
    Kind kind = Kind::Dump;
    int line = 0;        // 1-based, for messages
    std::int64_t a = 0;  // wait MS, battery LEVEL, charger 1/0, softkey N, tap X
    std::int64_t b = 0;  // tap Y
    std::string path;    // screenshot FILE
};

struct ScriptParse {
    bool ok = true;
    std::vector<ScriptCommand> commands;
    int errorLine = 0;  // when !ok
    std::string error;  // when !ok: what is wrong, without file or line
};

// Any bytes are accepted as input; the first bad line ends the parse.
ScriptParse parse_script(std::string_view text);

// The largest script read; anything past it is an error, not a longer run.
constexpr std::size_t kMaxScriptBytes = 1 << 20;
// How long a pipe or device may give nothing before the read gives up.
constexpr int kScriptIdleMs = 10000;

// Reads a script file: a regular file, or a pipe or device (--script=<(...))
// read until its end. False with why (no file or line) for anything else, for
// more than maxBytes, and for a pipe that stays silent for idleMs.
bool read_script_file(const std::string& path, std::string& text, std::string& why,
                      std::size_t maxBytes = kMaxScriptBytes, int idleMs = kScriptIdleMs);

}  // namespace osp::launcher
