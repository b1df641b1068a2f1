#!/usr/bin/env bash
# Idle wakeups with the battery history on and off: two zelvora headless
# on one fake battery on the real clock for SECONDS (default 60), one
# keeping its history in a folder of its own, the other with a state folder
# that cannot be made (a file in its place), so its history is off (it says
# so once). The history has no timer: the two should wake alike.
# Prints "name wakeups cpu_ms log_bytes" lines.
# Usage: bench/history_idle.sh BUILD_DIR [SECONDS]
set -uo pipefail

build=${1:?usage: history_idle.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
zelvora="$build/zelvora"
[ -x "$zelvora" ] || { echo "history_idle.sh: $zelvora is not built" >&2; exit 2; }
work=$(mktemp -d /tmp/zelvora-history-idle-XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

fake="$work/power_supply"
mkdir -p "$fake/BAT0" "$fake/AC" "$work/on"
printf 'Battery\n' >"$fake/BAT0/type"
printf '55\n' >"$fake/BAT0/capacity"
printf 'Discharging\n' >"$fake/BAT0/status"
printf '30000000\n' >"$fake/BAT0/energy_now"
printf '50000000\n' >"$fake/BAT0/energy_full"
printf '7000000\n' >"$fake/BAT0/power_now"
printf 'Mains\n' >"$fake/AC/type"
printf '0\n' >"$fake/AC/online"
: >"$work/off"  # a file where the state folder would be

wakeups() { cat /proc/"$1"/task/*/status 2>/dev/null |
    awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { s += $2 } END { print s + 0 }'; }
cpu_ms() { sed 's/^.*) //' /proc/"$1"/stat 2>/dev/null |
    awk -v t="$(getconf CLK_TCK)" '{ print ($12 + $13) * 1000 / t }'; }

declare -A pid_of
for name in on off; do
    env -u DBUS_SESSION_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
        XDG_STATE_HOME="$work/$name" XDG_CONFIG_HOME="$work/config-$name" OSP_POWER_SUPPLY_ROOT="$fake" \
        "$zelvora" --display=headless --battery=system >"$work/$name.log" 2>&1 &
    pid_of[$name]=$!
    pids+=($!)
done
sleep 2
declare -A w0 c0
for name in on off; do
    w0[$name]=$(wakeups "${pid_of[$name]}")
    c0[$name]=$(cpu_ms "${pid_of[$name]}")
done
sleep "$seconds"
for name in on off; do
    w=$(($(wakeups "${pid_of[$name]}") - w0[$name]))
    c=$(awk "BEGIN { print $(cpu_ms "${pid_of[$name]}") - ${c0[$name]} }")
    bytes=$(cat "$work/$name"/zelvora/*.history 2>/dev/null | wc -c)
    echo "zelvora_history_$name $w $c $bytes"
done
echo "(history off said: $(grep -h history "$work/off.log" | head -1))"
