#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages the build and tests need, when missing.
# As root it runs apt-get; otherwise it prints the exact line and stops.
set -euo pipefail

packages=(
  build-essential cmake pkg-config gettext  # gettext: msgfmt builds the translations
  lld  # links the libraries with the code of an idle wake laid out together
  libpng-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libudev-dev
  libsystemd-dev  # sd-bus: the tray icon and notifications
  libsdl2-dev libx11-dev libwayland-dev
  libgtest-dev libgmock-dev nlohmann-json3-dev
)
if [ "${1:-}" = "--test" ]; then
  packages+=(tmux python3 locales)  # locales: localedef makes the German test locale
  packages+=(xvfb xauth xdotool weston x11-apps x11-utils)  # the window display's tests: X11 and Wayland (x11-utils: xprop)
  packages+=(dbus-daemon)  # the tray and notification tests' private session bus
  # the install checks: the desktop entry, the manual
  packages+=(desktop-file-utils man-db groff-base)
  packages+=(acpi)  # zelvora --status is checked against acpi -b
  # --watch=json in a real Waybar under a headless sway, read back with grim;
  # passwd: useradd, for the unprivileged user that sway runs as under root
  packages+=(sway waybar grim passwd)
fi
if [ "${1:-}" = "--package" ]; then
  # scripts/package.sh: the source package and its builds in a brand-new
  # root, then lintian and the package's checks here (a window from the
  # unpacked package needs an X server)
  packages+=(git dpkg-dev mmdebstrap lintian appstream python3 xvfb xauth xdotool)
fi
if [ "${1:-}" = "--bench" ]; then
  # bench/run.sh: counters, timing, the comparison applet and its X server
  packages+=(libbenchmark-dev linux-perf valgrind hyperfine cbatticon xvfb xauth util-linux acpi i3status strace)
fi
if [ "${1:-}" = "--lint" ]; then
  packages+=(clang-format git)  # scripts/check-format.sh
fi
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

line="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages. Install them with:" >&2
  echo "  sudo apt-get update && sudo $line" >&2
  exit 1
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
$line
