#!/usr/bin/env bash
# Runs the README's two commands in a brand-new Debian 12 root, as a new
# user's machine first sees them: Debian's minimal system with apt and git,
# this checkout's last commit cloned into it, nothing else.
#
#   scripts/fresh-machine.sh [COMMAND...]      (as root)
#
# With no COMMAND it runs the test command, then the start command headless
# with --screenshot so that it ends, and checks the screenshot. A COMMAND is run
# with bash in the clone's folder instead; the first that fails ends the run.
# The root gets a /dev of its own, so a test that damaged a device node there
# is caught here (and never reaches the machine's /dev). The root is removed at
# the end unless KEEP_ROOT=1. The exit status is the failing command's.
set -uo pipefail
[ "$(id -u)" -eq 0 ] || { echo "fresh-machine: run as root (it makes a chroot)" >&2; exit 2; }
src=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel) || exit 2
if [ $# -eq 0 ]; then
  set -- "scripts/test.sh" \
         "scripts/start.sh --display=headless --screenshot=/tmp/first-screen.png && test -s /tmp/first-screen.png"
fi

for tool in mmdebstrap:mmdebstrap; do
  command -v "${tool%%:*}" >/dev/null && continue
  echo "fresh-machine: installing ${tool#*:}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends "${tool#*:}" >/dev/null 2>&1 ||
    { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${tool#*:}" >/dev/null; } ||
    { echo "fresh-machine: cannot install ${tool#*:}" >&2; exit 2; }
done

root=$(mktemp -d /var/tmp/zelvora-fresh.XXXXXX)
mounts=()
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2>/dev/null; done
  if [ "${KEEP_ROOT:-0}" = 1 ]; then
    echo "fresh-machine: root kept at $root"
  else
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT
mnt() { mount "$@" && mounts+=("${*: -1}"); }

started=$SECONDS
echo "fresh-machine: making a Debian 12 root in $root"
# The machine's apt sources and its apt settings (a snapshot mirror may need
# Check-Valid-Until off) go into the root; mmdebstrap takes the sources itself.
aptopts=()
while IFS= read -r line; do aptopts+=(--aptopt="$line"); done < <(apt-config dump | grep -E '^Acquire::(Check-Valid-Until|Check-Date|https?::Proxy) ')
mmdebstrap --quiet --variant=apt --include=ca-certificates,git "${aptopts[@]}" bookworm "$root" ||
  { echo "fresh-machine: mmdebstrap failed" >&2; exit 2; }
echo "fresh-machine: root made in $((SECONDS - started)) s"

git clone -q "$src" "$root/root/project" || exit 2
git -C "$root/root/project" log -1 --format='fresh-machine: at %h %s'

# A /dev of the root's own: the usual nodes, a private pseudo-terminal
# instance (tmux and the terminal tests need one) and shared memory.
mnt -t tmpfs -o mode=755,nosuid tmpfs "$root/dev" || exit 2
devices=("null c 1 3" "zero c 1 5" "full c 1 7" "random c 1 8" "urandom c 1 9" "tty c 5 0")
for d in "${devices[@]}"; do
  read -r name type major minor <<<"$d"
  mknod -m 666 "$root/dev/$name" "$type" "$major" "$minor" || exit 2
done
mkdir -p "$root/dev/pts" "$root/dev/shm"
mnt -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts" || exit 2
ln -s pts/ptmx "$root/dev/ptmx"
ln -s /proc/self/fd "$root/dev/fd"
ln -s /proc/self/fd/0 "$root/dev/stdin"; ln -s /proc/self/fd/1 "$root/dev/stdout"; ln -s /proc/self/fd/2 "$root/dev/stderr"
mnt -t tmpfs -o mode=1777 tmpfs "$root/dev/shm" || exit 2
mnt -t proc proc "$root/proc" || exit 2
mnt --rbind /sys "$root/sys" || exit 2
mnt -t tmpfs -o mode=1777 tmpfs "$root/tmp" || exit 2
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null

dev_listing() { (cd "$root/dev" && find . -xdev -maxdepth 1 ! -name . -printf '%p %y %m %U\n' | sort); }
before=$(dev_listing)

status=0
for cmd in "$@"; do
  echo "fresh-machine: \$ $cmd"
  t=$SECONDS
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 TERM=dumb \
    CI="${CI:-}" /bin/bash -c "cd /root/project && $cmd" </dev/null
  status=$?
  echo "fresh-machine: exit $status after $((SECONDS - t)) s"
  [ $status -eq 0 ] || break
done

after=$(dev_listing)
if [ "$before" != "$after" ]; then
  echo "fresh-machine: the root's /dev changed while the commands ran:" >&2
  diff <(echo "$before") <(echo "$after") >&2
  [ $status -eq 0 ] && status=3
fi
if [ -f "$root/tmp/first-screen.png" ] && [ -d "${FRESH_SCREENSHOT_DIR:-}" ]; then
  cp "$root/tmp/first-screen.png" "$FRESH_SCREENSHOT_DIR/"
fi
echo "fresh-machine: done in $((SECONDS - started)) s, exit $status"
exit $status
