// SPDX-License-Identifier: MIT
// A fresh folder for one test case, removed with everything in it, and
// what a test reads back from a registry folder.
#pragma once

#include "TempDir.h"

#include <map>
#include <string>
#include <vector>

class Scratch : public osp::test::TempDir {
public:
    // Under base when given (a tmpfs, say), else under the system's temporary folder.
    explicit Scratch(const std::string& base = "") : TempDir("osp-faults", base) {}

    // The registry file parsed; false when it is missing or does not parse.
    bool registry(std::map<std::u16string, std::u16string>& values) const;
    // Names of leftover temporary files of a save.
    std::vector<std::string> temporaries() const;
};
