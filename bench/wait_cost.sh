#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What an idle wait costs the kernel, by how the loop waits: build/wait_probe
# waits 5 s at a time on descriptors like an idle zelvora's (an eventfd, two
# inotify descriptors, a memory pressure trigger), with poll(2), with an
# epoll set, and on nothing at all, each twice and all at once (started
# 0.7 s apart), for SECONDS (default 60). Kernel instructions are the steady
# figure; kernel cycles move with what else the machine does.
# Needs perf with hardware counters (scripts/deps.sh --bench).
# Prints "MODE kernel_instructions kernel_cycles user_cycles" per process, per wake.
# Usage: bench/wait_cost.sh BUILD_DIR [SECONDS]
set -uo pipefail
build=${1:?usage: wait_cost.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
probe="$build/wait_probe"
[ -x "$probe" ] || { echo "wait_cost.sh: $probe is not built (cmake --build $build --target wait_probe)" >&2; exit 2; }
command -v perf >/dev/null || { echo "wait_cost.sh: needs perf (scripts/deps.sh --bench)" >&2; exit 2; }
. "$(dirname "$0")/lib.sh"
bench_begin waitcost
mkdir -p "$work/folder"
modes=(poll epoll none poll epoll none)
for ((i = 0; i < ${#modes[@]}; i++)); do
    bench_start "probe$i" "$probe" "${modes[i]}" "$work/folder"
    sleep 0.7
done
sleep 2
counters=()
for ((i = 0; i < ${#modes[@]}; i++)); do
    perf stat -x, -e instructions:k,cycles:k,cycles:u -p "${pid_of[probe$i]}" -- sleep "$seconds" 2>"$work/perf$i" &
    counters+=($!)
done
wait "${counters[@]}"
wakes=$((seconds / 5))
for ((i = 0; i < ${#modes[@]}; i++)); do
    awk -F, -v m="${modes[i]}" -v w="$wakes" '
        $3 ~ /^instructions/ { n = $1 } $3 ~ /^cycles:k/ { k = $1 } $3 ~ /^cycles:u/ { u = $1 }
        END { if (n == "" || n ~ /not/) print m, "not counted (no hardware counters?)"; else printf "%s %d %d %d\n", m, n / w, k / w, u / w }' \
        "$work/perf$i"
done
