#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The window's starting size on X11 desktops of every density, on private
Xvfb screens, the desktop's scale set as desktops set it (the Xft.dpi
resource on the root window's RESOURCE_MANAGER, or GDK_SCALE):

  hidpi_check.py scale BUILD        the window follows the desktop's scale, always fits the
                                    usable area, and says once when --scale=F had to be cut
  hidpi_check.py wayland BUILD      under weston (nested in Xvfb) at output scale 1 and 2, the
                                    window is drawn at the output's scale: twice the pixels at 2
  hidpi_check.py shots BUILD DIR    writes window-4k-1x.png, -1.5x, -2x of the window on a
                                    3840x2160 screen into DIR (for the docs; not a test)

Exit 0 when everything holds, 1 with the fault, 77 when a tool is missing.
"""

import os
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from module_check import Xvfb  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "install"))
from install_check import Fault, bare_env, dispatch, need_tools, run  # noqa: E402

HINT = 28  # the hint strip under the 480x800 screen, in screen pixels


def set_resources(display, text):
    if text is None:
        run(["xprop", "-root", "-display", display, "-remove", "RESOURCE_MANAGER"])
        return
    r = run(["xprop", "-root", "-display", display, "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER", text])
    if r.returncode != 0:
        raise Fault(f"xprop could not set RESOURCE_MANAGER: {r.stderr.strip()}")


class Window:
    """zelvora in a window on an X display, until stop()."""

    def __init__(self, build, display, home, args, extra_env=None):
        env = dict(bare_env(home), DISPLAY=display, **(extra_env or {}))
        self.env = env
        self.proc = subprocess.Popen([os.path.join(build, "zelvora"), "--display=window", "--battery=sim",
                                      "--level=55", f"--data={home}/data", *args],
                                     env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        found = run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Zelvora$"], env=env, timeout=20)
        if found.returncode != 0:
            err = self.stop()
            raise Fault(f"no Zelvora window appeared on {display} with {args}: {err.strip()[-1000:]}")
        self.wid = found.stdout.split()[0]

    def geometry(self):
        r = run(["xdotool", "getwindowgeometry", "--shell", self.wid], env=self.env)
        values = dict(line.split("=", 1) for line in r.stdout.split() if "=" in line)
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            _, err = self.proc.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            _, err = self.proc.communicate()
        return err


def scale(build):
    need_tools("Xvfb", "xdotool", "xprop")
    dpi = lambda d: f"Xft.dpi:\t{d}\nXft.antialias:\t1\n"  # noqa: E731
    # screen, RESOURCE_MANAGER, environment, options -> window size, cut down
    cases = {
        "3840x2160": [
            (None, {}, [], (480, 800 + HINT), False),                          # no scale said: 1x
            (dpi(192), {}, [], (960, 2 * (800 + HINT)), False),                # Xft.dpi 192: 2x
            (dpi(144), {}, [], (720, 1242), False),                            # Xft.dpi 144: 1.5x
            ("Xft.dpi: 96\nXft.dpi: 192\n", {}, [], (960, 1656), False),       # the last setting wins
            (dpi(96), {"GDK_SCALE": "2"}, [], (960, 1656), False),             # GDK_SCALE wins
            (dpi(288), {}, [], (1127, 1944), False),                           # 3x would not fit: 90 %
            (dpi(192), {}, ["--scale=1"], (480, 828), False),                  # asked for: as asked
        ],
        "1920x1080": [
            (None, {}, ["--scale=1.5"], (626, 1080), True),                    # cut to the height
            (dpi(192), {}, [], (563, 972), False),                             # 2x cut to 90 %
            (None, {}, ["--scale=1.25"], (600, 1035), False),                  # fits: as asked
        ],
    }
    with tempfile.TemporaryDirectory(prefix="zelvora-hidpi-") as tmp:
        for screen, rows in cases.items():
            sw, sh = (int(v) for v in screen.split("x"))
            xvfb = Xvfb(screen, keep=True)
            try:
                for resources, env, args, want, cut in rows:
                    set_resources(xvfb.name, resources)
                    what = f"{screen}, {resources!r}, {env}, {args}"
                    w = Window(build, xvfb.name, tmp, args, env)
                    try:
                        x, y, width, height = w.geometry()
                    finally:
                        err = w.stop()
                    if (width, height) != want:
                        raise Fault(f"{what}: a {width}x{height} window, not {want[0]}x{want[1]}")
                    if x < 0 or y < 0 or x + width > sw or y + height > sh:
                        raise Fault(f"{what}: the window at {x},{y} {width}x{height} leaves the {screen} screen")
                    said = [line for line in err.splitlines() if "would not fit" in line]
                    if cut and len(said) != 1:
                        raise Fault(f"{what}: the cut scale should be said once on stderr, got {err.strip()!r}")
                    if not cut and said:
                        raise Fault(f"{what}: a scale that fits was said not to: {said}")
            finally:
                xvfb.stop()


BATTERY_OUTLINE = 0x1B5E20  # the green battery's outline and tip at 55 %


def outline_width(display):
    """How wide the battery's outline is on the root of an X display, in pixels."""
    width, height, rows = window_rows(display, "root")
    xs = [x for row in rows for x, p in enumerate(row) if p == BATTERY_OUTLINE]
    return max(xs) - min(xs) + 1 if xs else 0


def wayland(build):
    need_tools("Xvfb", "weston", "xwd")
    from wayland_check import Weston
    widths = {}
    with tempfile.TemporaryDirectory(prefix="zelvora-hidpi-wl-") as tmp:
        for scale in (1, 2):
            xvfb = Xvfb("1920x2160")
            weston = None
            proc = None
            try:
                # The same 960x1080 points either way: the window's size in points is the same.
                weston = Weston(tmp, xvfb.name, size=(960, 1080), scale=scale)
                env = weston.env(os.path.join(tmp, "home"))
                os.makedirs(env["HOME"], exist_ok=True)
                proc = subprocess.Popen([os.path.join(build, "zelvora"), "--display=window", "--battery=sim",
                                         "--level=55", f"--data={tmp}/data"],
                                        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                for _ in range(150):
                    if proc.poll() is not None:
                        break
                    widths[scale] = outline_width(xvfb.name)
                    if widths[scale]:
                        break
                    time.sleep(0.2)
                if not widths.get(scale):
                    proc.send_signal(signal.SIGTERM)
                    raise Fault(f"at output scale {scale} no battery showed: {proc.communicate(timeout=20)[1][-1500:]}")
                time.sleep(1)  # the first frame at the buffer's final scale
                widths[scale] = outline_width(xvfb.name)
            finally:
                if proc and proc.poll() is None:
                    proc.send_signal(signal.SIGTERM)
                    proc.communicate(timeout=20)
                if weston:
                    weston.stop()
                xvfb.stop()
    # 396 pixels at 1x (outline and tip, 42 to 437 of the 480x800 screen).
    if abs(widths[1] - 396) > 2 or abs(widths[2] - 2 * widths[1]) > 4:
        raise Fault(f"the battery spans {widths[1]} px at output scale 1 and {widths[2]} px at 2, not 396 and twice that")


def png(path, width, height, rows):
    """Writes 0xRRGGBB rows as an 8-bit RGB PNG."""
    raw = b"".join(b"\0" + b"".join(struct.pack(">I", p)[1:] for p in row) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def window_rows(display, wid):
    which = ["-root"] if wid == "root" else ["-id", wid]
    r = subprocess.run(["xwd", *which, "-silent", "-display", display], capture_output=True, timeout=30)
    if r.returncode != 0:
        raise Fault(f"xwd failed: {r.stderr.decode(errors='replace')}")
    data = r.stdout
    header = struct.unpack(">25I", data[:100])
    header_size, width, height, byte_order = header[0], header[4], header[5], header[7]
    bytes_per_line, ncolors = header[12], header[19]
    start = header_size + ncolors * 12
    fmt = "<%dI" % width if byte_order == 0 else ">%dI" % width
    rows = [[p & 0xFFFFFF for p in struct.unpack_from(fmt, data, start + y * bytes_per_line)] for y in range(height)]
    return width, height, rows


def shots(build, out):
    need_tools("Xvfb", "xdotool", "xwd")
    with tempfile.TemporaryDirectory(prefix="zelvora-shots-") as tmp:
        xvfb = Xvfb("3840x2160")
        try:
            for name, factor in (("1x", "1"), ("1.5x", "1.5"), ("2x", "2")):
                w = Window(build, xvfb.name, tmp, [f"--scale={factor}"])
                try:
                    time.sleep(1.5)  # the first frame drawn at its size
                    width, height, rows = window_rows(xvfb.name, w.wid)
                finally:
                    w.stop()
                path = os.path.join(out, f"window-4k-{name}.png")
                png(path, width, height, rows)
                print(f"{path}: {width}x{height}")
        finally:
            xvfb.stop()


def main(argv):
    return dispatch({"scale": (scale, 1), "wayland": (wayland, 1), "shots": (shots, 2)}, argv, __doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
