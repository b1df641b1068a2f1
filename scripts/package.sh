#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian source and binary packages of the last commit as Debian
# would, and checks them:
#
#   scripts/package.sh [OUT]      (as root; OUT defaults to build-deb/)
#
#  1. the upstream tarball, zelvora_VERSION.orig.tar.gz, from `git archive`
#     (everything but debian/), which must configure on its own, and the
#     source package from it and debian/ (dpkg-source -b);
#  2. in a brand-new Debian 12 root holding only build-essential and the
#     source package's build dependencies, the source package unpacked in a
#     fresh folder and built with dpkg-buildpackage, dh_auto_test running
#     the whole test suite: OUT/first/;
#  3. a second build in a fresh folder of the same root, later, with
#     another umask and without the tests (DEB_BUILD_OPTIONS=nocheck):
#     OUT/second/. Every .deb of the two must be byte-identical. The folder
#     has the first one's path (Debian records the build path, .buildinfo's
#     Build-Path): everything else is the same from any path
#     (-ffile-prefix-map), but the build id hashes the build tree's RPATH,
#     which install then rewrites, as in any CMake package of debhelper 13;
#  4. on this machine: lintian --pedantic on the .changes, the .dsc and the
#     .deb, and the package's fields and files, unpacked and run from there
#     (tests/install/install_check.py package, tests/window/module_check.py
#     package).
# The exit status is 0 when everything holds, 1 when a check fails, 2 when
# the build could not be made. KEEP_ROOT=1 keeps the root.
set -uo pipefail
[ "$(id -u)" -eq 0 ] || { echo "package: run as root (it makes a chroot)" >&2; exit 2; }
src=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel) || exit 2
out=$(realpath -m "${1:-$src/build-deb}")
cd "$src" || exit 2
scripts/deps.sh --package || exit 2

fail() { echo "package: $*" >&2; exit 1; }
step() { echo "package: $* ($((SECONDS - started)) s)"; }
started=$SECONDS

# One upstream version, project()'s; debian/changelog adds the revision.
upstream=$(sed -n 's/^project(Zelvora VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
debversion=$(dpkg-parsechangelog -l debian/changelog -SVersion)
[ -n "$upstream" ] && [ "${debversion%-*}" = "$upstream" ] ||
  fail "debian/changelog's version $debversion is not project()'s $upstream plus a revision"
# Every date in the packages is the changelog's.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l debian/changelog -STimestamp)
export SOURCE_DATE_EPOCH
arch=$(dpkg --print-architecture)
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  echo "package: the tree has uncommitted changes; the packages hold the last commit only" >&2

rm -rf "$out" && mkdir -p "$out/source" || exit 2
orig=$out/source/zelvora_$upstream.orig.tar.gz
git archive --format=tar --prefix="zelvora-$upstream/" HEAD -- . ':(exclude)debian' | gzip -9n >"$orig" || exit 2
tar -xzf "$orig" -C "$out/source" || exit 2
# The bare upstream tarball configures on its own (the Debian build below
# then builds and tests that same tree with debian/ beside it).
cmake -S "$out/source/zelvora-$upstream" -B "$out/upstream-configure" >"$out/upstream-configure.log" 2>&1 ||
  fail "the upstream tarball does not configure: $out/upstream-configure.log"
rm -rf "$out/upstream-configure"
git archive --format=tar HEAD debian | tar -x -C "$out/source/zelvora-$upstream" || exit 2
(cd "$out/source" && dpkg-source -b "zelvora-$upstream" >/dev/null) || fail "dpkg-source -b failed"
rm -rf "$out/source/zelvora-$upstream"
dsc=zelvora_$debversion.dsc
step "source package $dsc made"

# shellcheck source=scripts/root.sh
. "$src/scripts/root.sh"
# buildd: Debian's essential packages, apt and build-essential; apt-get
# build-dep then adds what the .dsc declares, nothing else.
# The root is thrown away: dpkg need not sync, nor man-db index its pages.
root_make zelvora-package --variant=buildd --dpkgopt=force-unsafe-io || { echo "package: mmdebstrap failed" >&2; exit 2; }
root_mount || exit 2
mkdir -p "$root/build" && cp "$out/source/"* "$root/build/" || exit 2
step "root made in $root"
ROOT_ENV="DEBIAN_FRONTEND=noninteractive" root_run "echo 'man-db man-db/auto-update boolean false' | debconf-set-selections &&
  apt-get update -qq && apt-get build-dep -y -qq /build/$dsc >/dev/null" ||
  { echo "package: the build dependencies did not install" >&2; exit 2; }
step "build dependencies installed"

# Each build unpacks the source package in a fresh folder, /build/zelvora,
# and leaves there what dpkg-buildpackage made (and its log): OUT/NAME/.
build() {
  local name=$1 options=$2 umask=$3 folder failed=0
  folder=$root/build/zelvora
  rm -rf "$folder" && mkdir "$folder" || return 2
  cp "$root/build/"zelvora_* "$folder/" || return 2
  # No network, as on Debian's build daemons; an X server started by a test
  # cannot then meet one of the machine's that has the same display number.
  ROOT_NO_NET=1 root_run "umask $umask && export DEB_BUILD_OPTIONS='$options' && cd ${folder#"$root"} &&
    dpkg-source -x $dsc tree >../build.log 2>&1 && cd tree && dpkg-buildpackage -us -uc >>../build.log 2>&1" || failed=1
  mkdir -p "$out/$name" && find "$folder" -maxdepth 1 -type f -exec cp -t "$out/$name" {} + || return 2
  rm -rf "$folder"
  [ $failed = 0 ] || { tail -n 60 "$out/$name/build.log" >&2; return 1; }
}
jobs=$(nproc)
build first "parallel=$jobs" 022 || fail "the first build failed (its log: $out/first/build.log)"
step "first build (with the tests) in $out/first"
build second "nocheck parallel=$jobs" 002 || fail "the second build failed"
step "second build (a fresh folder, another umask, later; no tests) in $out/second"

status=0
for deb in "$out/first/"*.deb; do
  name=$(basename "$deb")
  if cmp -s "$deb" "$out/second/$name"; then
    echo "package: reproducible: $name $(sha256sum <"$deb" | cut -c1-16)"
  else
    echo "package: NOT reproducible: $name differs between two builds" >&2
    for b in first second; do mkdir -p "$out/diff/$b" && dpkg-deb -R "$out/$b/$name" "$out/diff/$b/${name%.deb}"; done
    diff -r "$out/diff/first" "$out/diff/second" >&2 | head -n 40
    status=1
  fi
done
[ "$(find "$out/first" -name '*.deb' | wc -l)" -eq "$(find "$out/second" -name '*.deb' | wc -l)" ] ||
  { echo "package: the two builds made different sets of packages" >&2; status=1; }

changes=$out/first/zelvora_${debversion}_$arch.changes
libdir=lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
python3 tests/install/install_check.py package "$changes" "$libdir" "$upstream" || status=1
python3 tests/window/module_check.py package "$out/first/zelvora_${debversion}_$arch.deb" "$libdir" || status=1
step "lintian and the package checks done"
echo "package: done in $((SECONDS - started)) s, exit $status"
exit $status
