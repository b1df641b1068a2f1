#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The window on Wayland, against real compositors: Debian's weston, nested in
a private Xvfb (it has a seat; its output is an X window that xwd reads), and
weston headless (no seat).

  wayland_check.py window  BUILD   zelvora --display=window with only WAYLAND_DISPLAY
                                   set opens a window that shows the status screen,
                                   and ends on SIGTERM as a closed window does
  wayland_check.py refuse  BUILD   where no window can be had (no seat, no socket, no
                                   XDG_RUNTIME_DIR, a compositor that never answers) it
                                   says why in its own words and exits 2, never crashes;
                                   --display=auto goes on without a window

Exit 0 when everything holds, 1 with the fault, 77 when a tool is missing.
"""

import os
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from module_check import Xvfb, terminate  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "install"))
from install_check import Fault, bare_env, dispatch, need_tools, run  # noqa: E402


class Weston:
    """A private weston with its own XDG_RUNTIME_DIR; nested in DISPLAY when x_display is given."""

    def __init__(self, work, x_display=None, size=(640, 900), scale=1):
        self.runtime = os.path.join(work, "runtime")
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        self.socket = "zelvora-test"
        # Nested, the output is size points at scale pixels a point.
        backend = ["--backend=x11-backend.so", "--use-pixman", f"--width={size[0]}", f"--height={size[1]}",
                   f"--scale={scale}"] if x_display else ["--backend=headless-backend.so"]
        env = {"PATH": "/usr/bin:/bin", "HOME": work, "XDG_RUNTIME_DIR": self.runtime}
        if x_display:
            env["DISPLAY"] = x_display
        self.log = open(os.path.join(work, "weston.log"), "w")
        self.proc = subprocess.Popen(["weston", *backend, f"--socket={self.socket}", "--idle-time=0"],
                                     env=env, stdout=self.log, stderr=subprocess.STDOUT)
        path = os.path.join(self.runtime, self.socket)
        for _ in range(200):
            if os.path.exists(path) or self.proc.poll() is not None:
                break
            time.sleep(0.05)
        if not os.path.exists(path):
            self.stop()
            with open(self.log.name) as f:
                raise Fault(f"weston did not start:\n{f.read()[-2000:]}")
        time.sleep(0.5)  # its shell client binds the globals after the socket appears

    def env(self, home):
        e = dict(bare_env(home), WAYLAND_DISPLAY=self.socket, XDG_RUNTIME_DIR=self.runtime)
        e.pop("DISPLAY", None)
        return e

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


def xwd_pixels(display):
    """The root window of an X display as (width, height, set of 0xRRGGBB)."""
    r = subprocess.run(["xwd", "-root", "-silent", "-display", display], capture_output=True, timeout=30)
    if r.returncode != 0:
        raise Fault(f"xwd failed: {r.stderr.decode(errors='replace')}")
    data = r.stdout
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    bits_per_pixel, bytes_per_line, ncolors = header[11], header[12], header[19]
    byte_order = header[7]
    if bits_per_pixel != 32:
        raise Fault(f"xwd gave {bits_per_pixel} bits a pixel")
    start = header_size + ncolors * 12
    colours = set()
    fmt = "<I" if byte_order == 0 else ">I"
    for y in range(0, height, 2):
        row = data[start + y * bytes_per_line:start + y * bytes_per_line + width * 4]
        for x in range(0, width * 4, 8):
            colours.add(struct.unpack_from(fmt, row, x)[0] & 0xFFFFFF)
    return width, height, colours


# Colours of the green battery picture at 55 % (pictures/BatteryArt.cpp).
BATTERY_OUTLINE = 0x1B5E20


def window(build):
    need_tools("Xvfb", "weston", "xwd")
    exe = os.path.join(build, "zelvora")
    with tempfile.TemporaryDirectory(prefix="zelvora-wayland-") as tmp:
        xvfb = Xvfb()
        weston = None
        try:
            weston = Weston(tmp, xvfb.name)
            _, _, before = xwd_pixels(xvfb.name)
            if BATTERY_OUTLINE in before:
                raise Fault("the battery's colour is on the screen before Zelvora started")
            env = weston.env(os.path.join(tmp, "home"))
            os.makedirs(env["HOME"], exist_ok=True)
            proc = subprocess.Popen([exe, "--display=window", "--battery=sim", "--level=55", f"--data={tmp}/data"],
                                    env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            shown = False
            for _ in range(100):
                if proc.poll() is not None:
                    break
                if BATTERY_OUTLINE in xwd_pixels(xvfb.name)[2]:
                    shown = True
                    break
                time.sleep(0.2)
            err, killed = terminate(proc)
            if killed:
                raise Fault(f"zelvora on Wayland did not end on SIGTERM: {err[-2000:]}")
            if not shown:
                raise Fault(f"zelvora --display=window on Wayland showed no status screen "
                            f"(exit {proc.returncode}): {err.strip()[-2000:]}")
            if proc.returncode != 0:
                raise Fault(f"zelvora on Wayland exited {proc.returncode} on SIGTERM: {err.strip()[-2000:]}")
        finally:
            if weston:
                weston.stop()
            xvfb.stop()


def expect_refusal(exe, env, work, want, what):
    r = run([exe, "--display=window", "--battery=sim", f"--data={work}/data"], env=env, timeout=30)
    if r.returncode != 2 or want not in r.stderr:
        raise Fault(f"{what}: --display=window exited {r.returncode} (want 2) and did not say {want!r}:\n{r.stderr}")
    if "XDG_RUNTIME_DIR is invalid" in r.stderr or "Couldn't" in r.stderr:
        raise Fault(f"{what}: SDL's own words reached the user:\n{r.stderr}")
    script = os.path.join(work, "demo.script")
    with open(script, "w") as f:
        f.write("battery 55\nwait 5000\n")
    r = run([exe, "--display=auto", "--battery=sim", f"--data={work}/data", f"--screenshot={work}/shot.png"],
            env=env, timeout=30)
    if r.returncode != 0 or not os.path.getsize(f"{work}/shot.png"):
        raise Fault(f"{what}: --display=auto did not go on without a window (exit {r.returncode}):\n{r.stderr}")


def refuse(build):
    need_tools("weston")
    exe = os.path.join(build, "zelvora")
    with tempfile.TemporaryDirectory(prefix="zelvora-wayland-") as tmp:
        home = os.path.join(tmp, "home")
        os.makedirs(home)
        weston = Weston(tmp)
        try:
            expect_refusal(exe, weston.env(home), tmp, "has no seat", "weston headless")
        finally:
            weston.stop()

        env = dict(bare_env(home), WAYLAND_DISPLAY="nobody-here", XDG_RUNTIME_DIR=os.path.join(tmp, "runtime"))
        expect_refusal(exe, env, tmp, "no Wayland compositor listens at", "a socket that is not there")
        env.pop("XDG_RUNTIME_DIR")
        expect_refusal(exe, env, tmp, "XDG_RUNTIME_DIR", "no XDG_RUNTIME_DIR")

        # A socket that accepts and never answers: the probe's wait is bounded.
        silent = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        silent.bind(os.path.join(tmp, "runtime", "silent"))
        silent.listen(4)
        try:
            env = dict(bare_env(home), WAYLAND_DISPLAY="silent", XDG_RUNTIME_DIR=os.path.join(tmp, "runtime"))
            expect_refusal(exe, env, tmp, "does not answer", "a compositor that never answers")
        finally:
            silent.close()


def main(argv):
    return dispatch({"window": (window, 1), "refuse": (refuse, 1)}, argv, __doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
