#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Idle cost over SECONDS (default 30) on the real clock: wakeups (voluntary +
# involuntary context switches of every thread) and CPU time (utime+stime) of
# zelvora headless (with its battery history, and again without), zelvora
# headless with its tray icon and warnings on a
# private session bus, zelvora in a window (when that display works) and
# cbatticon, all at once, all reading one fake battery of the kind TREE.
# cbatticon reads /sys/class/power_supply, so it runs in a private mount
# namespace with the fake tree bind-mounted there; zelvora is pointed at the
# tree with OSP_POWER_SUPPLY_ROOT. Needs root (for the namespace) and Xvfb.
# TREE is the kind of fake battery: "capacity" (capacity and status only,
# the default) or "energy" (energy and power as well, from which cbatticon
# works out a time and draws it in its tooltip): the readers do different
# work on each.
# Prints "name wakeups cpu_ms on_cpu_ms peak_rss_kib" lines, or "name not available: why".
# Usage: bench/idle.sh BUILD_DIR [SECONDS] [TREE]
set -uo pipefail

build=${1:?usage: idle.sh BUILD_DIR [SECONDS] [capacity|energy]}
seconds=${2:-30}
tree=${3:-capacity}
case "$tree" in
capacity | energy) ;;
*) echo "idle.sh: the tree is capacity or energy, not $tree" >&2; exit 2 ;;
esac
zelvora="$build/zelvora"
[ -x "$zelvora" ] || { echo "idle.sh: $zelvora is not built" >&2; exit 2; }

. "$(dirname "$0")/lib.sh"
bench_begin idle
# The battery history of these runs is the fake tree's: kept in here.
export XDG_STATE_HOME="$work/state"
fake="$work/power_supply"
bench_fake_battery "$fake" "$tree"
# A private X server for cbatticon and the window.
bench_xvfb 800x900x24

# Sum of both context-switch counts over all threads, and utime+stime in ms.
wakeups() {
    cat /proc/"$1"/task/*/status 2>/dev/null |
        awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { s += $2 } END { print s + 0 }'
}
cpu_ms() {
    local tick
    tick=$(getconf CLK_TCK)
    # Fields after the command's closing parenthesis: utime is the 12th, stime the 13th.
    sed 's/^.*) //' /proc/"$1"/stat 2>/dev/null | awk -v t="$tick" '{ print ($12 + $13) * 1000 / t }'
}
# Time on a CPU in ms from the scheduler's nanoseconds: finer than the ticks.
sched_ms() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.1f", s / 1e6 }'; }
peak_kib() { awk '/^VmHWM/ { print $2 }' /proc/"$1"/status 2>/dev/null; }

declare -A why_not
# Each wakes every 5 s from its start: started apart, their wakes do not
# fall together and contend for the same moments of the machine.
bench_spacing=0.8
bench_start zelvora_headless env OSP_POWER_SUPPLY_ROOT="$fake" "$zelvora" --display=headless --battery=system \
    --data="$work/data-headless"
# The same with its battery history off: a file where the state folder
# would be (said once). The history has no timer, so the two wake alike.
: >"$work/no-state"
bench_start zelvora_nohistory env XDG_STATE_HOME="$work/no-state" OSP_POWER_SUPPLY_ROOT="$fake" "$zelvora" \
    --display=headless --battery=system --data="$work/data-nohistory"
# Headless again with the tray icon and the warnings on: a private session
# bus in our folder, with the tests' notification server and tray watcher.
desktop="$build/services_desktop"
if command -v dbus-daemon >/dev/null && [ -x "$desktop" ]; then
    dbus-daemon --session --nofork --nopidfile --print-address=3 --address="unix:dir=$work" \
        3>"$work/bus-address" 2>"$work/dbus-daemon.log" &
    pids+=($!)
    for _ in $(seq 50); do [ -s "$work/bus-address" ] && break; sleep 0.1; done
    bus=$(head -n 1 "$work/bus-address")
    DBUS_SESSION_BUS_ADDRESS="$bus" "$desktop" >"$work/desktop.log" 2>&1 &
    pids+=($!)
    sleep 0.5
    bench_start zelvora_tray env DBUS_SESSION_BUS_ADDRESS="$bus" OSP_POWER_SUPPLY_ROOT="$fake" "$zelvora" \
        --display=headless --battery=system --data="$work/data-tray" --critical-command=true
else
    why_not[zelvora_tray]="no dbus-daemon or no $desktop (scripts/deps.sh --test; build the tests)"
fi
if [ -n "$xdisplay" ]; then
    bench_start zelvora_window env DISPLAY="$xdisplay" OSP_POWER_SUPPLY_ROOT="$fake" "$zelvora" --display=window \
        --battery=system --data="$work/data-window"
    if command -v cbatticon >/dev/null; then
        # Shows on standard error that cbatticon finds the fake supplies.
        unshare -m --propagation private sh -c "mount --bind '$fake' /sys/class/power_supply && cbatticon -p" \
            2>&1 | sed 's/^/cbatticon -p: /' >&2
        bench_start cbatticon env DISPLAY="$xdisplay" unshare -m --propagation private sh -c \
            "mount --bind '$fake' /sys/class/power_supply && exec cbatticon --hide-notification"
    else
        why_not[cbatticon]="cbatticon is not installed (scripts/deps.sh --bench)"
    fi
else
    why_not[zelvora_window]="no Xvfb"
    why_not[cbatticon]="no Xvfb to show its tray icon on"
fi

sleep 2  # start-up is not idle time
declare -A w0 c0 s0
for n in "${names[@]}"; do
    p=${pid_of[$n]}
    if kill -0 "$p" 2>/dev/null; then
        w0[$n]=$(wakeups "$p")
        c0[$n]=$(cpu_ms "$p")
        s0[$n]=$(sched_ms "$p")
    fi
done
sleep "$seconds"
for n in zelvora_headless zelvora_nohistory zelvora_tray zelvora_window cbatticon; do
    p=${pid_of[$n]:-}
    if [ -z "$p" ]; then
        echo "$n not available: ${why_not[$n]}"
    elif [ -z "${w0[$n]:-}" ] || ! kill -0 "$p" 2>/dev/null; then
        echo "$n not available: it ended early ($(tail -n 1 "$work/$n.log" 2>/dev/null))"
    else
        echo "$n $(( $(wakeups "$p") - w0[$n] )) $(awk -v a="$(cpu_ms "$p")" -v b="${c0[$n]}" 'BEGIN { print a - b }')" \
            "$(awk -v a="$(sched_ms "$p")" -v b="${s0[$n]}" 'BEGIN { printf "%.1f", a - b }') $(peak_kib "$p")"
    fi
done
