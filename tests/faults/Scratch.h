// A fresh folder for one test case, removed with everything in it, and
// what a test reads back from a registry folder.
#pragma once

#include <map>
#include <string>
#include <vector>

class Scratch {
public:
    // Under base when given (a tmpfs, say), else under the system's temporary folder.
    explicit Scratch(const std::string& base = "");
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    // The registry file parsed; false when it is missing or does not parse.
    bool registry(std::map<std::u16string, std::u16string>& values) const;
    // Names of leftover temporary files of a save.
    std::vector<std::string> temporaries() const;

private:
    std::string path_;
};
