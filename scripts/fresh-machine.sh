#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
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

# shellcheck source=scripts/root.sh
. "$src/scripts/root.sh"

started=$SECONDS
echo "fresh-machine: making a Debian 12 root"
root_make zelvora-fresh --variant=apt --include=ca-certificates,git ||
  { echo "fresh-machine: mmdebstrap failed" >&2; exit 2; }
echo "fresh-machine: root made in $root in $((SECONDS - started)) s"

git clone -q "$src" "$root/root/project" || exit 2
git -C "$root/root/project" log -1 --format='fresh-machine: at %h %s'

root_mount || exit 2
before=$(root_dev_listing)

status=0
for cmd in "$@"; do
  echo "fresh-machine: \$ $cmd"
  t=$SECONDS
  ROOT_ENV="CI=${CI:-}" root_run "cd /root/project && $cmd"
  status=$?
  echo "fresh-machine: exit $status after $((SECONDS - t)) s"
  [ $status -eq 0 ] || break
done

after=$(root_dev_listing)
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
