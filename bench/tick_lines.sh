#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What one idle wake costs, counted rather than timed: instructions, and the
# memory lines (64 bytes of code or data) a wake touches that a small cache
# no longer holds from the wake before. After five seconds asleep a wake
# finds little of its own in the caches, and on the machines measured each
# such line costs about as much as a few hundred instructions, so the lines
# are what an idle wake's time mostly follows. Both come from valgrind's
# callgrind with its cache model set to a 64 KiB last level (8 KiB first
# level), which holds no more than one wake's own lines: its misses count
# the distinct lines a wake touches. The counts are the same on a busy
# machine and an idle one, so two builds can be told apart where the
# on-CPU times of bench/idle.sh are lost in noise.
#
# zelvora headless and in a window (Xvfb), and cbatticon (as idle.sh runs
# it), each on one fake battery of the kind TREE (capacity or energy, as
# idle.sh has them), counted over SECONDS (default 50) once start-up is
# over, divided by the wakes in that time (one each 5 s: SECONDS / 5).
# Needs root (cbatticon's mount namespace), valgrind, Xvfb and cbatticon.
# Prints "name instructions_a_wake lines_a_wake (code lines, data lines)".
# These are user space only: cbatticon's idle time goes mostly into the
# kernel (it opens, reads and closes each value file at every wake), which
# they do not see; bench/idle.sh times both.
# Usage: bench/tick_lines.sh BUILD_DIR [SECONDS] [TREE]
set -uo pipefail

build=${1:?usage: tick_lines.sh BUILD_DIR [SECONDS] [capacity|energy]}
seconds=${2:-50}
tree=${3:-capacity}
zelvora="$build/zelvora"
[ -x "$zelvora" ] || { echo "tick_lines.sh: $zelvora is not built" >&2; exit 2; }
for tool in valgrind callgrind_control callgrind_annotate; do
    command -v "$tool" >/dev/null || { echo "tick_lines.sh: needs $tool (scripts/deps.sh --bench)" >&2; exit 2; }
done

. "$(dirname "$0")/lib.sh"
bench_begin ticklines
export XDG_STATE_HOME="$work/state"
fake="$work/power_supply"
bench_fake_battery "$fake" "$tree"
bench_xvfb 800x900x24

cache=(--cache-sim=yes --I1=8192,2,64 --D1=8192,2,64 --LL=65536,4,64)
names=()
declare -A pid_of out_of
start() {  # name VAR=VALUE... command...
    local name=$1
    shift
    local vars=()
    while [[ "$1" == *=* ]]; do vars+=("$1"); shift; done
    out_of[$name]="$work/$name.callgrind"
    env "${vars[@]}" valgrind --tool=callgrind "${cache[@]}" --instr-atstart=no --callgrind-out-file="${out_of[$name]}" "$@" \
        >"$work/$name.log" 2>&1 &
    pid_of[$name]=$!
    pids+=($!)
    names+=("$name")
}

start headless OSP_POWER_SUPPLY_ROOT="$fake" "$zelvora" --display=headless --battery=system \
    --data="$work/data-headless"
if [ -n "$xdisplay" ]; then
    start window DISPLAY="$xdisplay" OSP_POWER_SUPPLY_ROOT="$fake" "$zelvora" --display=window \
        --battery=system --data="$work/data-window"
    if command -v cbatticon >/dev/null; then
        # valgrind runs inside the namespace, so that its pid is cbatticon's.
        out_of[cbatticon]="$work/cbatticon.callgrind"
        env DISPLAY="$xdisplay" unshare -m --propagation private sh -c \
            "mount --bind '$fake' /sys/class/power_supply && exec valgrind --tool=callgrind ${cache[*]} \
             --instr-atstart=no --callgrind-out-file='${out_of[cbatticon]}' cbatticon --hide-notification" \
            >"$work/cbatticon.log" 2>&1 &
        pid_of[cbatticon]=$!
        pids+=($!)
        names+=(cbatticon)
    else
        echo "cbatticon not available: not installed (scripts/deps.sh --bench)"
    fi
else
    echo "window not available: no Xvfb"
fi

sleep 15  # start-up under valgrind is slow, and not idle time
for n in "${names[@]}"; do callgrind_control -i on "${pid_of[$n]}" >/dev/null; done
sleep "$seconds"
for n in "${names[@]}"; do
    callgrind_control -i off "${pid_of[$n]}" >/dev/null
    callgrind_control -d "${pid_of[$n]}" >/dev/null
done
wakes=$((seconds / 5))
for n in "${names[@]}"; do
    # The dump is the pid-suffixed file written on request (".1").
    f=$(ls "${out_of[$n]}".* 2>/dev/null | head -n 1)
    if [ -z "$f" ]; then
        echo "$n not available: no counts ($(tail -n 1 "$work/$n.log"))"
        continue
    fi
    read -r ir ilm dlmr dlmw < <(callgrind_annotate --show=Ir,ILmr,DLmr,DLmw "$f" 2>/dev/null |
        awk '/PROGRAM TOTALS/ { gsub(",", ""); print $1, $3, $5, $7; exit }')
    code=$((ilm / wakes))
    data=$(((dlmr + dlmw) / wakes))
    echo "$n $((ir / wakes)) $((code + data)) ($code code, $data data)"
done
