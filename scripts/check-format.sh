#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that every tracked C and C++ source is as .clang-format lays it out
# (--fix rewrites them). Lists the files that differ and exits 1 if any do.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed (scripts/deps.sh --lint)" >&2; exit 2; }
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
bad=0
for f in "${files[@]}"; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || { echo "check-format: $f is not formatted (scripts/check-format.sh --fix)"; bad=1; }
done
[ $bad -eq 0 ] && echo "check-format: ${#files[@]} files formatted"
exit $bad
