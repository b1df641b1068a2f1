#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes cmake/wake-order.txt: the functions of libosp, its window module and
# the application that idle wakes run, which the build lays out together
# (lld's --symbol-ordering-file). An idle wake's time in user space goes
# mostly into fetching its code after five seconds asleep; together, that
# code sits on half the pages it spread over. zelvora headless and in a window (Xvfb) run under
# callgrind on one fake battery for SECONDS (default 60) once start-up is
# over. Run it again when the wake's code has changed much: a stale file
# costs only that layout, never correctness.
# Usage: bench/wake_order.sh BUILD_DIR [SECONDS]
set -uo pipefail
build=${1:?usage: wake_order.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
zelvora="$build/zelvora"
[ -x "$zelvora" ] || { echo "wake_order.sh: $zelvora is not built" >&2; exit 2; }
for tool in valgrind callgrind_control python3; do
    command -v "$tool" >/dev/null || { echo "wake_order.sh: needs $tool (scripts/deps.sh --bench)" >&2; exit 2; }
done
here=$(dirname "$0")
. "$here/lib.sh"
bench_begin wakeorder
bench_fake_battery "$work/capacity" capacity
bench_fake_battery "$work/energy" energy
bench_xvfb 800x900x24 || { echo "wake_order.sh: needs Xvfb" >&2; exit 2; }
# Headless on both kinds of tree (the power summary's paths differ), the
# window on one.
for run in headless:capacity headless:energy window:capacity; do
    mode=${run%:*}
    tree=${run#*:}
    bench_start "$mode-$tree" env DISPLAY="$xdisplay" XDG_STATE_HOME="$work/state-$mode-$tree" OSP_POWER_SUPPLY_ROOT="$work/$tree" valgrind --tool=callgrind \
        --demangle=no --instr-atstart=no --callgrind-out-file="$work/$mode-$tree.callgrind" \
        "$zelvora" --display="$mode" --battery=system --data="$work/data-$mode-$tree"
done
sleep 15  # start-up under valgrind is slow, and not idle time
for n in "${names[@]}"; do callgrind_control -i on "${pid_of[$n]}" >/dev/null 2>&1; done
sleep "$seconds"
for n in "${names[@]}"; do
    callgrind_control -i off "${pid_of[$n]}" >/dev/null 2>&1
    callgrind_control -d "${pid_of[$n]}" >/dev/null 2>&1
done
files=()
for n in "${names[@]}"; do
    # The dump is the pid-suffixed file written on request.
    f=$(ls "$work/$n.callgrind".* 2>/dev/null | head -n 1)
    [ -n "$f" ] || { echo "wake_order.sh: no counts from $n ($(tail -n 1 "$work/$n.log"))" >&2; exit 1; }
    files+=("$f")
done
python3 "$here/wake_order.py" $((seconds / 5)) libosp.so libosp-window.so libZelvora.so -- "${files[@]}" \
    >"$here/../cmake/wake-order.txt"
echo "wake_order.sh: $(grep -vc '^#' "$here/../cmake/wake-order.txt") functions in cmake/wake-order.txt"
