#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What idle wakes cost in user space, counted by the processor: zelvora from
# each BUILD_DIR given, all at once (started 0.7 s apart, so that their wakes
# do not fall together), each window on an X server of its own (a window
# under another is not drawn), on one fake battery of the kind TREE, for
# SECONDS once start-up is over: user-space cycles and instructions (perf
# stat), a figure steadier than the on-CPU time of bench/idle.sh, which the
# kernel's part of each wake dominates. Give each build more than once, in
# turn (A B A B), to see the spread. Each BUILD_DIR must be a build tree of
# its own, not a copy: a build tree's libraries find libosp.so by its
# absolute path.
# Needs perf with hardware counters (scripts/deps.sh --bench) and Xvfb for
# the window.
# Prints "BUILD cycles instructions" per process, per wake.
# Usage: bench/wake_cycles.sh headless|window SECONDS capacity|energy BUILD_DIR...
set -uo pipefail
mode=${1:?usage: wake_cycles.sh headless|window SECONDS capacity|energy BUILD_DIR...}
seconds=${2:?seconds}
tree=${3:?capacity or energy}
shift 3
case "$mode" in headless | window) ;; *) echo "wake_cycles.sh: headless or window, not $mode" >&2; exit 2 ;; esac
command -v perf >/dev/null || { echo "wake_cycles.sh: needs perf (scripts/deps.sh --bench)" >&2; exit 2; }
. "$(dirname "$0")/lib.sh"
bench_begin wakecycles
bench_fake_battery "$work/tree" "$tree"
runs=()
i=0
for build in "$@"; do
    [ -x "$build/zelvora" ] || { echo "wake_cycles.sh: $build/zelvora is not built" >&2; exit 2; }
    display=""
    if [ "$mode" = window ]; then
        bench_xvfb 800x900x24 || { echo "wake_cycles.sh: needs Xvfb" >&2; exit 2; }
        display=$xdisplay
    fi
    bench_start "run$i" env DISPLAY="$display" XDG_STATE_HOME="$work/state$i" OSP_POWER_SUPPLY_ROOT="$work/tree" \
        "$build/zelvora" --display="$mode" --battery=system --data="$work/data$i"
    runs+=("$build")
    i=$((i + 1))
    sleep 0.7
done
sleep 4  # start-up is not idle time
counters=()
for ((i = 0; i < ${#runs[@]}; i++)); do
    perf stat -x, -e cycles:u,instructions:u -p "${pid_of[run$i]}" -- sleep "$seconds" 2>"$work/perf$i" &
    counters+=($!)
done
wait "${counters[@]}"
wakes=$((seconds / 5))
for ((i = 0; i < ${#runs[@]}; i++)); do
    awk -F, -v b="${runs[i]}" -v w="$wakes" '
        $3 ~ /^cycles/ { c = $1 } $3 ~ /^instructions/ { n = $1 }
        END { if (c == "" || c ~ /not/) print b, "not counted (no hardware counters?)"; else printf "%s %d %d\n", b, c / w, n / w }' \
        "$work/perf$i"
done
