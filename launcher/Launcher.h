// SPDX-License-Identifier: MIT
// The launcher: reads the options, checks everything that can be checked
// before the application starts, hands the device to the runtime and calls
// the library's OspMain. Every error found before the start is one line on
// stderr and exit code 2.
//
// run() is the light front, in the executable: the options and the commands
// that start no application. start() is in the launcher module, with the
// runtime, which run() loads only when the application is to start.
#pragma once

#include <string>
#include <vector>

namespace osp::launcher {

struct Options;

class Launcher {
public:
    enum class Flavour { Zelvora, OspRun };
    explicit Launcher(Flavour flavour) : flavour_(flavour) {}

    // The process's exit code.
    int run(const std::vector<std::string>& args);
    // Starts the application o asks for (o as the command line gave it,
    // and neither --help, --version nor a command of its own), with the
    // settings file joined to it here; the process's exit code.
    int start(const Options& o);

private:
    int fail(const std::string& message) const;
    // Loads the launcher module and has it start the application.
    int start_in_module(const Options& o) const;
    // Flushes standard output; false, said on stderr, when it could not be written.
    bool output_written() const;
    const char* program() const { return flavour_ == Flavour::Zelvora ? "zelvora" : "osp-run"; }

    Flavour flavour_;
};

}  // namespace osp::launcher
