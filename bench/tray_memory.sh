#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Memory and wakeups in a real tray: an xfce4-panel with its systray plugin
# (which hosts both XEmbed icons and StatusNotifierItems) on a private Xvfb
# and a private session bus, with cbatticon and `zelvora --tray` in it, both
# reading one fake battery, and zelvora headless beside them for the
# wakeups. Once both icons are in the panel and SECONDS (default 20) have
# passed, prints each one's PSS, anonymous PSS and RSS from
# /proc/PID/smaps_rollup, and its wakeups (voluntary + involuntary context
# switches of every thread) over those SECONDS, then zelvora's PSS as a share
# of cbatticon's. Needs root (cbatticon reads /sys/class/power_supply, so it
# runs in a private mount namespace with the fake tree bound there), Xvfb,
# dbus-daemon, cbatticon and xfce4-panel (a measuring tool only: apt-get
# install xfce4-panel; nothing the build needs).
# Prints "name pss_kib pss_anon_kib rss_kib wakeups" lines, then
# "tray_pss_vs_cbatticon RATIO", or "name not available: why".
# Then twice more for zelvora --tray alone: once headless has ended (as a
# user runs one zelvora: libosp, libstdc++ and the rest are then not shared
# with another, which lowered both figures above), as "zelvora_tray_alone",
# and once its window has been shown and put away again (two activations
# of its tray item, as clicks), as "zelvora_tray_after_show", each measured
# over SECONDS too and each with its ratio to cbatticon.
# With TRAY_MEMORY_DETAIL=1, also each zelvora's ten largest mappings by PSS.
# Usage: bench/tray_memory.sh BUILD_DIR [SECONDS]
set -uo pipefail

build=${1:?usage: tray_memory.sh BUILD_DIR [SECONDS]}
seconds=${2:-20}
zelvora="$build/zelvora"
[ -x "$zelvora" ] || { echo "tray_memory.sh: $zelvora is not built" >&2; exit 2; }
for tool in Xvfb dbus-daemon dbus-send cbatticon xfce4-panel unshare; do
    command -v "$tool" >/dev/null || { echo "tray_memory.sh: needs $tool" >&2; exit 2; }
done

. "$(dirname "$0")/lib.sh"
bench_begin traymem

# Waits up to 10 s for a command to succeed.
wait_for() {
    for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done
    return 1
}

fake="$work/power_supply"
bench_fake_battery "$fake"
bench_xvfb 1280x1024x24 || { echo "tray_memory.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY="$xdisplay"

dbus-daemon --session --nofork --nopidfile --print-address=3 --address="unix:dir=$work" \
    3>"$work/bus-address" 2>"$work/dbus-daemon.log" &
pids+=($!)
wait_for test -s "$work/bus-address" || { echo "tray_memory.sh: no session bus" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus-address")

# One panel holding only the systray plugin, from a configuration of our own
# (xfconfd, started by the bus, reads it from XDG_CONFIG_HOME).
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/share"
channel="$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
mkdir -p "$channel"
cat >"$channel/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
XML
xfce4-panel --disable-wm-check >"$work/panel.log" 2>&1 &
pids+=($!)
has_owner() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}
wait_for has_owner org.kde.StatusNotifierWatcher ||
    { echo "tray_memory.sh: the panel's systray took no StatusNotifierWatcher ($(tail -n 1 "$work/panel.log"))" >&2; exit 1; }

wakeups() {
    cat /proc/"$1"/task/*/status 2>/dev/null |
        awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { s += $2 } END { print s + 0 }'
}
rollup() { awk -v f="$2:" '$1 == f { print $2 }' /proc/"$1"/smaps_rollup 2>/dev/null; }

bench_start cbatticon unshare -m --propagation private sh -c \
    "mount --bind '$fake' /sys/class/power_supply && exec cbatticon --hide-notification"
bench_start zelvora_tray env OSP_POWER_SUPPLY_ROOT="$fake" "$zelvora" --tray --display=window --battery=system \
    --data="$work/data-tray"
bench_start zelvora_headless env -u DBUS_SESSION_BUS_ADDRESS OSP_POWER_SUPPLY_ROOT="$fake" "$zelvora" \
    --display=headless --battery=system --data="$work/data-headless"

# zelvora's item is registered (its window then goes) and cbatticon's icon
# is embedded in the panel: a client of the tray selection's owner.
items() {
    dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
        string:RegisteredStatusNotifierItems 2>/dev/null | grep -c 'StatusNotifierItem-'
}
registered() { [ "$(items)" -ge 1 ]; }
wait_for registered || echo "tray_memory.sh: zelvora's icon did not come to the panel" >&2
sleep 2  # start-up, and the window put away, are not idle time

detail() {
    awk '/^[0-9a-f]+-[0-9a-f]+ / { name = NF >= 6 ? $6 : "[anon]" } $1 == "Pss:" { kb[name] += $2 }
         END { for (m in kb) printf "  %6d kB %s\n", kb[m], m }' /proc/"$1"/smaps | sort -rn | head -n 10
}
# measure LABEL NAME...: each one's figures after SECONDS of idling.
declare -A pss
measure() {
    local label=$1 n p
    shift
    declare -A w0
    for n in "$@"; do w0[$n]=$(wakeups "${pid_of[$n]}"); done
    sleep "$seconds"
    for n in "$@"; do
        p=${pid_of[$n]}
        local as=$n
        [ "$n" = zelvora_tray ] && as=$label
        if ! kill -0 "$p" 2>/dev/null; then
            echo "$as not available: it ended early ($(tail -n 1 "$work/$n.log" 2>/dev/null))"
            continue
        fi
        pss[$as]=$(rollup "$p" Pss)
        echo "$as ${pss[$as]} $(rollup "$p" Pss_Anon) $(rollup "$p" Rss) $(( $(wakeups "$p") - w0[$n] ))"
        [ -n "${TRAY_MEMORY_DETAIL:-}" ] && [ "$n" != cbatticon ] && detail "$p"
    done
}
ratio() {  # label
    if [ -n "${pss[$1]:-}" ] && [ -n "${pss[cbatticon]:-}" ]; then
        awk -v a="${pss[$1]}" -v b="${pss[cbatticon]}" -v l="${1#zelvora_}" \
            'BEGIN { printf "%s_pss_vs_cbatticon %.2f\n", l, a / b }'
    fi
}

measure zelvora_tray "${names[@]}"
ratio zelvora_tray

# Alone: no other zelvora shares its pages.
kill "${pid_of[zelvora_headless]}" 2>/dev/null
wait "${pid_of[zelvora_headless]}" 2>/dev/null
measure zelvora_tray_alone zelvora_tray
ratio zelvora_tray_alone

# Shown (its window made, SDL loaded), then put away in the tray again.
item="org.kde.StatusNotifierItem-${pid_of[zelvora_tray]}-1"
activate() {
    dbus-send --session --print-reply --dest="$item" /StatusNotifierItem \
        org.kde.StatusNotifierItem.Activate int32:0 int32:0 >/dev/null 2>&1
}
maps_sdl() { grep -q libSDL2 /proc/"${pid_of[zelvora_tray]}"/maps 2>/dev/null; }
no_sdl() { ! maps_sdl; }
activate && wait_for maps_sdl || echo "tray_memory.sh: activating zelvora's item showed no window" >&2
sleep 1  # a person's pace between clicks, and the window drawn
activate && wait_for no_sdl || echo "tray_memory.sh: the window put away kept SDL" >&2
sleep 2
measure zelvora_tray_after_show zelvora_tray
ratio zelvora_tray_after_show
