// SPDX-License-Identifier: MIT
#include "ScriptRunner.h"

#include "Output.h"

#include "lifecycle/Session.h"

#include <iostream>

namespace osp::launcher {

namespace {
// Carries out a parsed script by turning each command into a call on the session, in script order.
// run checks that the application is still running before a command, and looks for a failed write
// and then a quit request after it. A failed dump or screenshot sets failed_, which the caller
// reads through failed(); an application that ends early only leaves a message.
std::string commands_left(std::size_t left) {
    return std::to_string(left) + (left == 1 ? " remaining command" : " remaining commands");
}
}  // namespace

void ScriptRunner::run(osp::rt::Session& session) {
    auto stopped = [&](int line, std::size_t left) {
        std::cerr << program_ << ": " << file_ << ":" << line << ": ";
        // Asked first, so a quit signal is named as the cause even if the application is no longer
        // running.
        if (session.quit_requested())
            std::cerr << "stopped by a quit signal" << (left ? "; skipping " + commands_left(left) : std::string());
        else
            std::cerr << "the application has ended; skipping " << commands_left(left);
        std::cerr << std::endl;
    };
    for (std::size_t i = 0; i < commands_.size(); ++i) {
        const ScriptCommand& cmd = commands_[i];
        // The current command has not run and counts as skipped: stopping at i = 2 of 5 reports 3.
        // The check after execute subtracts one more.
        if (!session.running()) return stopped(cmd.line, commands_.size() - i);
        execute(cmd, session);
        // execute has already printed the reason, so nothing is added.
        if (failed_) return;
        // Said even after the last command: a wait it cut short changes what the run did.
        if (session.quit_requested()) return stopped(cmd.line, commands_.size() - i - 1);
    }
}

void ScriptRunner::execute(const ScriptCommand& cmd, osp::rt::Session& session) {
    using Kind = ScriptCommand::Kind;
    switch (cmd.kind) {
    case Kind::Wait: session.advance(cmd.a); break;
    // The parser kept this within int, so the cast loses nothing.
    case Kind::Battery: session.set_battery_level(int(cmd.a)); break;
    case Kind::Charger: session.set_charger(cmd.a != 0); break;
    case Kind::Softkey: session.press_softkey(int(cmd.a)); break;
    case Kind::Tap: session.tap(int(cmd.a), int(cmd.b)); break;
    case Kind::Dump: {
        std::cout << session.describe() << '\n';
        std::string why;
        // Flushed at each dump, so that a write error is reported with this command's line.
        if (!flush_standard_output(why)) {
            std::cerr << program_ << ": " << file_ << ":" << cmd.line
                      << ": cannot write the dump to standard output: " << why << std::endl;
            failed_ = true;
        }
        break;
    }
    case Kind::Screenshot: {
        std::string why;
        if (!session.screenshot(cmd.path, &why)) {
            std::cerr << program_ << ": " << file_ << ":" << cmd.line << ": cannot write screenshot " << cmd.path
                      << (why.empty() ? "" : ": " + why) << std::endl;
            failed_ = true;
        }
        break;
    }
    }
}

}  // namespace osp::launcher
