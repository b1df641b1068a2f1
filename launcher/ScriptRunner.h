// SPDX-License-Identifier: MIT
// Runs a parsed script against a running application, one command after
// the previous one's effects have all run.
#pragma once

#include "Script.h"

#include <string>
#include <vector>

namespace osp::rt {
class Session;
}

namespace osp::launcher {

class ScriptRunner {
public:
    ScriptRunner(std::string program, std::string file, std::vector<ScriptCommand> commands)
        : program_(std::move(program)), file_(std::move(file)), commands_(std::move(commands)) {}

    // Stops early when the application ends (the rest is skipped, with one
    // line on stderr) or a screenshot or dump cannot be written (failed() is
    // then true).
    void run(osp::rt::Session& session);
    bool failed() const { return failed_; }

private:
    void execute(const ScriptCommand& cmd, osp::rt::Session& session);

    std::string program_;
    std::string file_;
    std::vector<ScriptCommand> commands_;
    bool failed_ = false;
};

}  // namespace osp::launcher
