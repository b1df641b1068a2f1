#include "ScriptRunner.h"

#include "Output.h"

#include "lifecycle/Session.h"

#include <iostream>

namespace osp::launcher {

namespace {
std::string commands_left(std::size_t left) {
    return std::to_string(left) + (left == 1 ? " remaining command" : " remaining commands");
}
} // namespace

void ScriptRunner::run(osp::rt::Session& session) {
    for (std::size_t i = 0; i < commands_.size(); ++i) {
        const ScriptCommand& cmd = commands_[i];
        if (!session.running()) {
            std::cerr << program_ << ": " << file_ << ":" << cmd.line << ": the application has ended; skipping "
                      << commands_left(commands_.size() - i) << std::endl;
            return;
        }
        execute(cmd, session);
        if (failed_)
            return;
        if (session.quit_requested()) {
            // Said even after the last command: a wait it cut short changes what the run did.
            std::size_t left = commands_.size() - i - 1;
            std::cerr << program_ << ": " << file_ << ":" << cmd.line << ": stopped by a quit signal"
                      << (left ? "; skipping " + commands_left(left) : std::string()) << std::endl;
            return;
        }
    }
}

void ScriptRunner::execute(const ScriptCommand& cmd, osp::rt::Session& session) {
    using Kind = ScriptCommand::Kind;
    switch (cmd.kind) {
    case Kind::Wait:
        session.advance(cmd.a);
        break;
    case Kind::Battery:
        session.set_battery_level(int(cmd.a));
        break;
    case Kind::Charger:
        session.set_charger(cmd.a != 0);
        break;
    case Kind::Softkey:
        session.press_softkey(int(cmd.a));
        break;
    case Kind::Tap:
        session.tap(int(cmd.a), int(cmd.b));
        break;
    case Kind::Dump: {
        std::cout << session.describe() << '\n';
        std::string why;
        if (!flush_standard_output(why)) {
            std::cerr << program_ << ": " << file_ << ":" << cmd.line << ": cannot write the dump to standard output: "
                      << why << std::endl;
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

} // namespace osp::launcher
