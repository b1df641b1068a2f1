// SPDX-License-Identifier: MIT
#include "PowerSupplyTree.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

// Both write and make_folder delete whatever stands at the attribute's path first, so a test can
// swap file and folder in any order. An attribute that cannot be opened for writing throws.
void PowerSupplyTree::write(const std::string& supply, const std::string& attribute, const std::string& text) const {
    const fs::path dir = fs::path(root()) / supply;
    fs::create_directories(dir);
    fs::remove_all(dir / attribute);
    std::ofstream out(dir / attribute, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + (dir / attribute).string());
}

void PowerSupplyTree::make_folder(const std::string& supply, const std::string& attribute) const {
    const fs::path path = fs::path(root()) / supply / attribute;
    fs::remove_all(path);
    fs::create_directories(path);
}

// Removing a supply that does not exist does nothing.
void PowerSupplyTree::remove(const std::string& supply) const { fs::remove_all(fs::path(root()) / supply); }
