// The launcher: reads the options, checks everything that can be checked
// before the application starts, hands the device to the runtime and calls
// the library's OspMain. Every error found before the start is one line on
// stderr and exit code 2.
#pragma once

#include <string>
#include <vector>

namespace osp::launcher {

class Launcher {
public:
    enum class Flavour { Zelvora, OspRun };
    explicit Launcher(Flavour flavour) : flavour_(flavour) {}

    // The process's exit code.
    int run(const std::vector<std::string>& args);

private:
    int fail(const std::string& message) const;
    // Flushes standard output; false, said on stderr, when it could not be written.
    bool output_written() const;
    const char* program() const { return flavour_ == Flavour::Zelvora ? "zelvora" : "osp-run"; }

    Flavour flavour_;
};

} // namespace osp::launcher
