#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The status-bar paths beside the peers a bar user would pick instead, on
# one fake battery with energy and power files, in the same run:
#   - `zelvora --status` vs `acpi -b`, whole process (hyperfine, paired);
#     acpi reads /sys/class/power_supply, so both run in a private mount
#     namespace with the fake tree bind-mounted there (needs root);
#   - `zelvora --watch --poll=5000` vs i3status's battery module at 5 s,
#     SECONDS (default 30) side by side: on-CPU ms and wakeups;
#   - `zelvora --watch` system calls per tick with 1, 10 and 100 batteries
#     (strace: the calls between two waits), in a fake tree (value files,
#     read only where inotify told of a write: none here) and bind-mounted
#     as the kernel's folder (each battery's uevent, read at every tick).
# Figures only; nothing here passes or fails.
# Usage: bench/status.sh BUILD_DIR [SECONDS]
set -uo pipefail

build=${1:?usage: status.sh BUILD_DIR [SECONDS]}
seconds=${2:-30}
zelvora=$(cd "$build" && pwd)/zelvora
[ -x "$zelvora" ] || { echo "status.sh: $zelvora is not built" >&2; exit 2; }
work=$(mktemp -d /tmp/zelvora-status-XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

# A battery as laptops have it (i3status reads its uevent file).
battery() {  # dir
    mkdir -p "$1"
    printf 'Battery\n' >"$1/type"
    printf '1\n' >"$1/present"
    printf 'Discharging\n' >"$1/status"
    printf '55\n' >"$1/capacity"
    printf '27500000\n' >"$1/energy_now"
    printf '50000000\n' >"$1/energy_full"
    printf '60000000\n' >"$1/energy_full_design"
    printf '7000000\n' >"$1/power_now"
    printf '12000000\n' >"$1/voltage_now"
    cat >"$1/uevent" <<EOF
POWER_SUPPLY_NAME=$(basename "$1")
POWER_SUPPLY_TYPE=Battery
POWER_SUPPLY_STATUS=Discharging
POWER_SUPPLY_PRESENT=1
POWER_SUPPLY_VOLTAGE_NOW=12000000
POWER_SUPPLY_POWER_NOW=7000000
POWER_SUPPLY_ENERGY_FULL_DESIGN=60000000
POWER_SUPPLY_ENERGY_FULL=50000000
POWER_SUPPLY_ENERGY_NOW=27500000
POWER_SUPPLY_CAPACITY=55
EOF
}
tree() {  # dir count
    mkdir -p "$1/AC"
    printf 'Mains\n' >"$1/AC/type"
    printf '0\n' >"$1/AC/online"
    for i in $(seq 0 $(($2 - 1))); do battery "$1/BAT$i"; done
}
tree "$work/one" 1

wakeups() {
    cat /proc/"$1"/task/*/status 2>/dev/null |
        awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { s += $2 } END { print s + 0 }'
}
sched_ms() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.2f", s / 1e6 }'; }

echo "figure | zelvora | peer | ratio"

# 1. --status vs acpi -b, whole process.
if command -v hyperfine >/dev/null && command -v acpi >/dev/null && [ "$(id -u)" = 0 ]; then
    export OSP_POWER_SUPPLY_ROOT="$work/one"
    unshare -m --propagation private sh -c "mount --bind '$work/one' /sys/class/power_supply &&
        hyperfine -N -w 10 -r 200 --export-json '$work/status.json' '$zelvora --status' 'acpi -b' >/dev/null 2>&1"
    unset OSP_POWER_SUPPLY_ROOT
    if [ -s "$work/status.json" ]; then
        python3 - "$work/status.json" <<'EOF'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
z, a = r[0]["median"] * 1000, r[1]["median"] * 1000
print(f"--status vs acpi -b, median of 200 | {z:.2f} ms | {a:.2f} ms | {z / a:.2f} x")
EOF
    else
        echo "--status vs acpi -b | not measured: hyperfine or the mount failed | - | -"
    fi
else
    echo "--status vs acpi -b | not measured: needs root, hyperfine and acpi | - | -"
fi

# 2. --watch --poll=5000 vs i3status's battery module at 5 s, side by side.
if command -v i3status >/dev/null; then
    cat >"$work/i3status.conf" <<EOF
general { interval = 5 output_format = "none" }
order += "battery 0"
battery 0 { format = "%status %percentage %remaining" path = "$work/one/BAT%d/uevent" }
EOF
    OSP_POWER_SUPPLY_ROOT="$work/one" "$zelvora" --watch --poll=5000 >/dev/null 2>"$work/watch.err" &
    zpid=$!
    pids+=($zpid)
    i3status -c "$work/i3status.conf" >"$work/i3status.out" 2>&1 &
    ipid=$!
    pids+=($ipid)
    sleep 2  # start-up not counted
    zw0=$(wakeups $zpid) zc0=$(sched_ms $zpid) iw0=$(wakeups $ipid) ic0=$(sched_ms $ipid)
    sleep "$seconds"
    zw=$(($(wakeups $zpid) - zw0)) iw=$(($(wakeups $ipid) - iw0))
    zc=$(awk "BEGIN { printf \"%.2f\", $(sched_ms $zpid) - $zc0 }")
    ic=$(awk "BEGIN { printf \"%.2f\", $(sched_ms $ipid) - $ic0 }")
    echo "--watch --poll=5000 vs i3status battery, ${seconds} s on CPU | $zc ms, $zw wakeups | $ic ms, $iw wakeups | $(awk "BEGIN { printf \"%.2f\", $zc / ($ic > 0 ? $ic : 1) }") x"
else
    echo "--watch vs i3status | not measured: i3status not installed (scripts/deps.sh --bench) | - | -"
fi

# 3. System calls per tick of --watch, by the number of batteries.
if command -v strace >/dev/null; then
    for n in 1 10 100; do
        tree "$work/t$n" "$n"
        OSP_POWER_SUPPLY_ROOT="$work/t$n" timeout -s INT 8 strace -f -o "$work/trace$n" \
            "$zelvora" --watch --poll=100 >/dev/null 2>&1
        # The calls between two waits, median over the ticks after the first second.
        per=$(awk '/ poll\(|ppoll\(/ { if (last) print NR - last - 1; last = NR }' "$work/trace$n" |
            tail -n +10 | sort -n | awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : "?") }')
        echo "--watch system calls a tick, $n batteries, fake tree (value files) | $per | - | -"
        # The same tree where the kernel's folder is, read through uevents.
        if [ "$(id -u)" = 0 ]; then
            unshare -m --propagation private sh -c "mount --bind '$work/t$n' /sys/class/power_supply &&
                timeout -s INT 8 strace -f -o '$work/ktrace$n' '$zelvora' --watch --poll=100 >/dev/null 2>&1"
            per=$(awk '/ poll\(|ppoll\(/ { if (last) print NR - last - 1; last = NR }' "$work/ktrace$n" |
                tail -n +10 | sort -n | awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : "?") }')
            echo "--watch system calls a tick, $n batteries, as the kernel's folder (uevent) | $per | - | -"
        fi
    done
else
    echo "--watch system calls a tick | not measured: strace not installed | - | -"
fi
