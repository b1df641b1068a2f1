# SPDX-License-Identifier: MIT
# What the bench scripts share: a scratch folder with the programs they
# start, taken down in order at exit; a fake power_supply tree; a private
# Xvfb. Sourced, not run.

# bench_begin NAME: makes $work (/tmp/zelvora-NAME-XXXXXX) and arranges that
# at exit every pid in $pids is ended, latest first and each waited for (the
# programs end before the X server and the bus they use: a window taken down
# while its server dies can hang in SDL), then $work is removed.
bench_begin() {
    work=$(mktemp -d "/tmp/zelvora-$1-XXXXXX")
    pids=()
    names=()
    declare -gA pid_of
    trap bench_end EXIT
}

# bench_start NAME COMMAND...: runs COMMAND in the background, its output in
# $work/NAME.log, its pid in pid_of[NAME] and $pids, NAME in $names. With
# bench_spacing set (seconds), waits that long after each start.
bench_start() {
    local name=$1
    shift
    "$@" >"$work/$name.log" 2>&1 &
    pid_of[$name]=$!
    pids+=($!)
    names+=("$name")
    if [ -n "${bench_spacing:-}" ]; then sleep "$bench_spacing"; fi
}
bench_end() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null
        wait "${pids[i]}" 2>/dev/null
    done
    rm -rf "$work"
}

# bench_fake_battery DIR [capacity|energy]: one battery at 55 % on battery
# power and a mains supply. "energy" adds 55 % of 50 Wh drawn at 9 W from
# 11.8 V (3 h 03 min left), from which a reader can work out a time.
bench_fake_battery() {
    local dir=$1
    mkdir -p "$dir/BAT0" "$dir/AC"
    printf 'Battery\n' >"$dir/BAT0/type"
    printf '1\n' >"$dir/BAT0/present"
    printf '55\n' >"$dir/BAT0/capacity"
    printf 'Discharging\n' >"$dir/BAT0/status"
    if [ "${2:-capacity}" = energy ]; then
        printf '50000000\n' >"$dir/BAT0/energy_full"
        printf '52000000\n' >"$dir/BAT0/energy_full_design"
        printf '27500000\n' >"$dir/BAT0/energy_now"
        printf '9000000\n' >"$dir/BAT0/power_now"
        printf '11800000\n' >"$dir/BAT0/voltage_now"
    fi
    printf 'Mains\n' >"$dir/AC/type"
    printf '0\n' >"$dir/AC/online"
}

# bench_xvfb WxHxD: a private X server on a display it picks itself
# (-displayfd: a fixed number collides with other X servers on a shared
# machine), in $pids. Sets xdisplay (":N"), or leaves it empty when there is
# no Xvfb or it did not start. -noreset: it would start afresh whenever its
# last client left and refuse connections meanwhile.
bench_xvfb() {
    xdisplay=""
    command -v Xvfb >/dev/null || return 1
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset 3>"$work/xdisplay" >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        grep -q '^[0-9][0-9]*$' "$work/xdisplay" 2>/dev/null && break
        kill -0 "${pids[-1]}" 2>/dev/null || break
        sleep 0.1
    done
    local n
    n=$(head -n 1 "$work/xdisplay" 2>/dev/null)
    [[ "$n" =~ ^[0-9]+$ ]] || return 1
    xdisplay=":$n"
}
