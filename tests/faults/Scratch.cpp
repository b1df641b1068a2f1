// SPDX-License-Identifier: MIT
#include "Scratch.h"

#include "registry/RegistryStore.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

// Reads back what a save left in the folder: the registry file, taken in whole and given to the
// store's own parser, and the names that begin with registry.ini.tmp.
bool Scratch::registry(std::map<std::u16string, std::u16string>& values) const {
    std::ifstream in(file("registry.ini"), std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    // Cleared only once the file has opened, so a missing file leaves the caller's map as it was.
    values.clear();
    return osp::rt::RegistryStore::parse(text.str(), values);
}

std::vector<std::string> Scratch::temporaries() const {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty list, not an exception.
    for (const auto& entry : fs::directory_iterator(path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("registry.ini.tmp", 0) == 0) out.push_back(name);
    }
    return out;
}
