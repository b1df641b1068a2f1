# SPDX-License-Identifier: MIT
# Sourced by the scripts that work in a brand-new Debian 12 root (as root):
#   root_make PREFIX MMDEBSTRAP_ARGS...   makes the root in a new folder
#                                         /var/tmp/PREFIX.XXXXXX ($root)
#   root_mount                            a /dev of the root's own, /proc,
#                                         /sys, /tmp
#   root_run COMMAND                      runs COMMAND with bash in the root,
#                                         with a bare environment plus
#                                         ROOT_ENV (NAME=VALUE words); with
#                                         ROOT_NO_NET=1 in a network namespace
#                                         of its own (no network, and X
#                                         servers' abstract sockets apart
#                                         from the machine's)
#   root_dev_listing                      the root's /dev, to compare
# The root is unmounted and removed at exit unless KEEP_ROOT=1.
root=
root_mounts=()

root_cleanup() {
  local i
  for ((i = ${#root_mounts[@]} - 1; i >= 0; i--)); do umount -l "${root_mounts[i]}" 2>/dev/null; done
  [ -n "$root" ] || return 0
  if [ "${KEEP_ROOT:-0}" = 1 ]; then
    echo "root kept at $root"
  else
    rm -rf --one-file-system "$root"
  fi
}

root_make() {
  local prefix=$1 line
  shift
  if ! command -v mmdebstrap >/dev/null; then
    echo "installing mmdebstrap" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -qq --no-install-recommends mmdebstrap >/dev/null 2>&1 ||
      { apt-get update -qq && apt-get install -y -qq --no-install-recommends mmdebstrap >/dev/null; } ||
      { echo "cannot install mmdebstrap" >&2; return 2; }
  fi
  root=$(mktemp -d "/var/tmp/$prefix.XXXXXX") || return 2
  trap root_cleanup EXIT
  # The machine's apt sources and its apt settings (a snapshot mirror may need
  # Check-Valid-Until off) go into the root; mmdebstrap takes the sources itself.
  local aptopts=()
  while IFS= read -r line; do aptopts+=(--aptopt="$line"); done < <(apt-config dump | grep -E '^Acquire::(Check-Valid-Until|Check-Date|https?::Proxy) ')
  mmdebstrap --quiet "${aptopts[@]}" "$@" bookworm "$root"
}

root_mnt() { mount "$@" && root_mounts+=("${*: -1}"); }

# A /dev of the root's own: the usual nodes, a private pseudo-terminal
# instance (tmux and the terminal tests need one) and shared memory, so that
# a test that damaged a device node never reaches the machine's /dev.
root_mount() {
  local d name type major minor
  root_mnt -t tmpfs -o mode=755,nosuid tmpfs "$root/dev" || return 2
  for d in "null c 1 3" "zero c 1 5" "full c 1 7" "random c 1 8" "urandom c 1 9" "tty c 5 0"; do
    read -r name type major minor <<<"$d"
    mknod -m 666 "$root/dev/$name" "$type" "$major" "$minor" || return 2
  done
  mkdir -p "$root/dev/pts" "$root/dev/shm"
  root_mnt -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts" || return 2
  ln -s pts/ptmx "$root/dev/ptmx"
  ln -s /proc/self/fd "$root/dev/fd"
  ln -s /proc/self/fd/0 "$root/dev/stdin"; ln -s /proc/self/fd/1 "$root/dev/stdout"; ln -s /proc/self/fd/2 "$root/dev/stderr"
  root_mnt -t tmpfs -o mode=1777 tmpfs "$root/dev/shm" || return 2
  root_mnt -t proc proc "$root/proc" || return 2
  root_mnt --rbind /sys "$root/sys" || return 2
  root_mnt -t tmpfs -o mode=1777 tmpfs "$root/tmp" || return 2
  cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null
  return 0
}

root_dev_listing() { (cd "$root/dev" && find . -xdev -maxdepth 1 ! -name . -printf '%p %y %m %U\n' | sort); }

root_run() {
  # shellcheck disable=SC2086  # ROOT_ENV is a list of NAME=VALUE words
  local unshare=()
  [ "${ROOT_NO_NET:-0}" = 1 ] && unshare=(unshare --net)
  "${unshare[@]}" chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 TERM=dumb \
    ${ROOT_ENV:-} /bin/bash -c "$1" </dev/null
}
