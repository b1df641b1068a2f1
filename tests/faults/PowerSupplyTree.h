// SPDX-License-Identifier: MIT
// A power_supply folder that a test breaks on purpose: supplies come and
// go, attribute files hold anything or turn into folders.
#pragma once

#include "Scratch.h"

#include <string>

class PowerSupplyTree {
public:
    PowerSupplyTree() = default;

    const std::string& root() const { return dir_.path(); }
    // Writes one attribute file, making the supply's folder if needed.
    void write(const std::string& supply, const std::string& attribute, const std::string& text) const;
    // A folder where the attribute file should be: open works, read fails.
    void make_folder(const std::string& supply, const std::string& attribute) const;
    void remove(const std::string& supply) const;

private:
    Scratch dir_;
};
