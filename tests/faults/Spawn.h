// SPDX-License-Identifier: MIT
// Runs a program to its end with extra environment variables and collects
// what it printed.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct SpawnResult {
    int status = -1;  // as waitpid gives it
    std::string out, err;
    bool exited_ok() const;
};

SpawnResult spawn_and_wait(const std::vector<std::string>& argv,
                           const std::vector<std::pair<std::string, std::string>>& env);
