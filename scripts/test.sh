#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds a tree (release by default, or the preset named: asan) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
scripts/deps.sh --test
jobs=$(nproc)
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --parallel "$jobs"
ctest --preset "$preset" --parallel "$jobs"
