#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every benchmark against a Release build and prints one table:
# figure, goal, measured. Figures only; nothing here passes or fails.
# Usage: bench/run.sh [BUILD_DIR]   (default build-bench beside this folder;
# configured and built when missing). Needs scripts/deps.sh --bench and root
# for the idle comparison's mount namespace.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-bench}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here/.." -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 2
fi
cmake --build "$build" --target bench -j"$(nproc)" >/dev/null || { echo "run.sh: build failed" >&2; exit 2; }
build=$(cd "$build" && pwd)
out=$(mktemp -d /tmp/zelvora-bench-XXXXXX)
trap 'rm -rf "$out"' EXIT
rows=()
row() { rows+=("$1|$2|$3"); }  # figure, goal, measured
calc() { awk "BEGIN { printf \"$1\", $2 }"; }

# 1. One refresh in user-space instructions: 1000 more refreshes minus a short run.
rgba="$out/rgba-60.png"
"$build/bench_naive_decode" --make-rgba "$build/Res/60.png" "$rgba" || exit 2
counter="perf stat"
count() {  # instructions:u of one command
    if [ "$counter" = "perf stat" ]; then
        perf stat -x, -e instructions:u "$@" 2>&1 >/dev/null | awk -F, '/instructions/ { print $1 }'
    else
        valgrind --tool=callgrind --callgrind-out-file="$out/cg.out" "$@" >/dev/null 2>&1
        awk '/^summary:/ { print $2 }' "$out/cg.out"
    fi
}
probe=$(count /bin/true)
if ! [[ "$probe" =~ ^[0-9]+$ ]]; then
    counter="callgrind"
    echo "perf stat cannot count instructions:u here; counting with valgrind --tool=callgrind instead"
fi
per() {  # instructions per repetition: (N=1010) - (N=10), over 1000
    local a b
    a=$(count "$@" 10)
    b=$(count "$@" 1010)
    calc "%.0f" "($b - $a) / 1000"
}
refresh_i=$(per "$build/bench_refresh")
naive_i=$(count "$build/bench_naive_decode" 1010 "$rgba")
naive_i=$(calc "%.0f" "($naive_i - $(count "$build/bench_naive_decode" 10 "$rgba")) / 1000")
row "refresh, instructions:u ($counter)" "<= 0.05 x naive decode" \
    "$refresh_i = $(calc "%.2f" "$refresh_i / $naive_i") x naive ($naive_i)"
unwatched_i=$(per "$build/bench_refresh" --unwatched)
row "  the same with nobody watching (idle headless)" "-" \
    "$unwatched_i = $(calc "%.2f" "$unwatched_i / $naive_i") x naive"

# The same in time (Google Benchmark), with each of our pictures through our decoder.
if [ -x "$build/bench_figures" ]; then
    "$build/bench_figures" --benchmark_format=csv --benchmark_min_time=0.3 >"$out/figures.csv" 2>/dev/null
    us() { awk -F, -v n="\"$1\"" '$1 == n { printf "%.0f", $4 / 1000 }' "$out/figures.csv"; }
    refresh_t=$(us refresh)
    naive_t=$(us naive_libpng_rgba_480x270)
    row "refresh, time (Google Benchmark)" "<= 0.05 x naive decode" \
        "$refresh_t us = $(calc "%.2f" "$refresh_t / $naive_t") x naive ($naive_t us)"
    row "  of which redraw of the frame" "-" "$(us redraw) us"
    row "  our decoder, each of 41 pictures" "-" \
        "$(awk -F, '$1 ~ /^"decode\// { t = $4 / 1000; if (min == "" || t < min) min = t; if (t > max) max = t; s += t; n++ }
              END { printf "%.0f..%.0f us, mean %.0f us", min, max, s / n }' "$out/figures.csv")"
else
    row "refresh, time (Google Benchmark)" "<= 0.05 x naive decode" "not built (no Google Benchmark)"
fi

# 2. Idle over 30 s beside cbatticon, on each kind of fake battery: capacity
# and status only, and energy and power as well (cbatticon then draws a time).
for tree in capacity energy; do
    "$here/idle.sh" "$build" 30 "$tree" >"$out/idle-$tree.txt"
    sed "s/^/idle.sh ($tree tree): /" "$out/idle-$tree.txt" >&2
    idle() { awk -v n="$1" -v f="$2" '$1 == n && $2 != "not" { print $f }' "$out/idle-$tree.txt"; }
    unavailable() { awk -v n="$1" '$1 == n && $2 == "not" { sub(/^[^ ]+ /, ""); print }' "$out/idle-$tree.txt"; }
    cb_cpu=$(idle cbatticon 3)
    cb_sched=$(idle cbatticon 4)
    for n in zelvora_headless zelvora_window; do
        what="idle 30 s ${n#zelvora_}, $tree tree"
        if [ -n "$(idle $n 2)" ]; then
            w=$(idle $n 2) c=$(idle $n 3) s=$(idle $n 4)
            if [ $n = zelvora_headless ]; then goal="<= 0.5 x cbatticon"; else goal="<= 0.6 x cbatticon"; fi
            row "$what: wakeups" "6 (the 5 s tick)" "$w"
            ratio="?"
            [ -n "$cb_sched" ] && ratio=$(calc "%.2f" "$s / $cb_sched")
            row "$what: on-CPU (utime+stime)" "$goal" \
                "$s ms = $ratio x cbatticon's ${cb_sched:-?} ms ($c ms; cbatticon ${cb_cpu:-?} ms)"
        else
            row "$what" "see goals" "$(unavailable $n)"
        fi
    done
    [ -n "$(idle zelvora_nohistory 2)" ] && row "idle 30 s headless, battery history off, $tree tree: wakeups" \
        "as with it on" "$(idle zelvora_nohistory 2)"
    [ -z "$cb_cpu" ] && row "idle 30 s cbatticon, $tree tree" "-" "$(unavailable cbatticon)"
    [ -n "$cb_cpu" ] && row "idle 30 s cbatticon, $tree tree: wakeups" "-" "$(idle cbatticon 2)"
    [ "$tree" = capacity ] && [ -n "$(idle zelvora_headless 5)" ] &&
        row "peak RSS, headless process (VmHWM)" "< 20 MB" "$(calc "%.1f MB" "$(idle zelvora_headless 5) / 1024")"
done

# 3. Start to the first complete frame, beside a bare process start.
data="$out/start-data"
shot="$out/start.png"
if command -v hyperfine >/dev/null; then
    hyperfine -N -w 3 -r 20 --export-csv "$out/start.csv" \
        "$build/zelvora --display=headless --battery=sim --data=$data --screenshot=$shot" /bin/true >/dev/null 2>&1
    z=$(awk -F, 'NR == 2 { printf "%.1f", $4 * 1000 }' "$out/start.csv")
    t=$(awk -F, 'NR == 3 { printf "%.2f", $4 * 1000 }' "$out/start.csv")
else
    ms() {  # median of 20 runs
        for _ in $(seq 20); do
            local s e
            s=$(date +%s%N); "$@" >/dev/null 2>&1; e=$(date +%s%N)
            echo $(( (e - s) / 1000 ))
        done | sort -n | awk '{ v[NR] = $1 } END { printf "%.2f", (v[10] + v[11]) / 2000 }'
    }
    z=$(ms "$build/zelvora" --display=headless --battery=sim --data="$data" --screenshot="$shot")
    t=$(ms /bin/true)
fi
row "start to first frame, headless (median of 20)" "<= 20 x /bin/true" \
    "$z ms = $(calc "%.1f" "$z / $t") x /bin/true ($t ms)"
row "start to first frame, window" "-" "not measured (no way to see its first present from outside)"

# 4. Memory in-process.
"$build/bench_memory" 100000 >"$out/memory.txt"
mem() { awk -v k="$1" '$1 == k { print $2 }' "$out/memory.txt"; }
row "RSS after 100000 refreshes - after 1000" "< 256 KiB" "$(mem rss_growth_kib) KiB ($(mem rss_after_1000_kib) -> $(mem rss_after_100000_kib) KiB)"
row "peak RSS in-process (VmHWM)" "< 20 MB" "$(calc "%.1f MB" "$(mem peak_rss_kib) / 1024")"

# 5. Time to full on seeded charge traces, against acpi -b's arithmetic.
"$build/bench_charge_time" 20 1 >"$out/charge.txt"
cat "$out/charge.txt" >&2
charge() {  # taper|flat speed: "standard x, learned x (acpi N min)"
    awk -v k="$1" -v v="$2" '($1 == "with" && k == "taper") || ($1 == "without" && k == "flat") {
        if ($4 == v "x") printf "standard %.2f min = %.2f x, learned %.2f min = %.2f x acpi -b (%.2f min; plain %.2f)",
            $8, $8 / $5, $9, $9 / $5, $5, $7 }' "$out/charge.txt"
}
row "time to full, tapering charges, mean error" "<= 0.5 x acpi -b" "$(charge taper 1)"
row "  the same played 10x" "<= 0.5 x acpi -b" "$(charge taper 10)"
row "time to full, charges without a taper" "<= 1 x acpi -b" "$(charge flat 1)"
row "  the same played 10x" "<= 1 x acpi -b" "$(charge flat 10)"

echo
printf '%s\n' "${rows[@]}" | awk -F'|' '{ printf "%-52s %-24s %s\n", $1, $2, $3 }'

# 6. The status-bar paths beside acpi -b and i3status (status.sh prints its own table).
echo
"$here/status.sh" "$build" 30
