#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the release tree and starts Zelvora; arguments go to the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --parallel "$(nproc)" >/dev/null
exec build/zelvora "$@"
