#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Zelvora in a window driven by the keyboard alone, as a person would, on a
private Xvfb with xdotool:

  keyboard_check.py settings BUILD   F1 opens the settings; Tab shows a focus ring on
                                     the chosen scheme, the arrows move it, Enter picks,
                                     F1 saves; Ctrl+Q then ends as Exit does

Exit 0 when everything holds, 1 with the fault, 77 when a tool is missing.
"""

import os
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from module_check import Xvfb  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "install"))
from install_check import Fault, bare_env, dispatch, need_tools, run  # noqa: E402

FOCUS_RING = 0xFFB300  # amber, as the window draws it


def window_colours(display, wid):
    """The set of 0xRRGGBB colours in an X window, read with xwd."""
    r = subprocess.run(["xwd", "-id", wid, "-silent", "-display", display], capture_output=True, timeout=30)
    if r.returncode != 0:
        raise Fault(f"xwd failed: {r.stderr.decode(errors='replace')}")
    data = r.stdout
    header = struct.unpack(">25I", data[:100])
    header_size, width, height, byte_order = header[0], header[4], header[5], header[7]
    bits_per_pixel, bytes_per_line, ncolors = header[11], header[12], header[19]
    if bits_per_pixel != 32:
        raise Fault(f"xwd gave {bits_per_pixel} bits a pixel")
    start = header_size + ncolors * 12
    fmt = "<I" if byte_order == 0 else ">I"
    colours = set()
    for y in range(height):
        row = start + y * bytes_per_line
        for x in range(width):
            colours.add(struct.unpack_from(fmt, data, row + 4 * x)[0] & 0xFFFFFF)
    return colours


def registry(data):
    try:
        with open(os.path.join(data, "registry.ini"), encoding="utf-8") as f:
            return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    except FileNotFoundError:
        return {}


def settings(build):
    need_tools("Xvfb", "xdotool", "xwd")
    exe = os.path.join(build, "zelvora")
    with tempfile.TemporaryDirectory(prefix="zelvora-keys-") as tmp:
        data = os.path.join(tmp, "data")
        xvfb = Xvfb(keep=True)  # no reset between clients: one could meet xdotool's connection
        proc = None
        try:
            env = dict(bare_env(tmp), DISPLAY=xvfb.name)
            proc = subprocess.Popen([exe, "--display=window", "--battery=sim", "--level=55", "--scale=1",
                                     f"--data={data}"], env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, text=True)
            found = run(["xdotool", "search", "--sync", "--name", "^Zelvora$"], env=env, timeout=20)
            if found.returncode != 0:
                proc.kill()
                _, err = proc.communicate()
                raise Fault(f"no Zelvora window appeared on {xvfb.name} (xdotool: {found.stderr.strip()}; "
                            f"zelvora exit {proc.returncode}: {err.strip()[-1000:]})")
            wid = found.stdout.split()[0]

            def key(*names):
                for name in names:
                    r = run(["xdotool", "key", "--window", wid, name], env=env)
                    if r.returncode != 0:
                        state = "running" if proc.poll() is None else f"ended with {proc.returncode}"
                        err = "" if proc.poll() is None else proc.communicate()[1][-1000:]
                        raise Fault(f"xdotool key {name}: {r.stderr.strip()} (zelvora {state}: {err})")
                    time.sleep(0.3)

            def ring_shown():
                return FOCUS_RING in window_colours(xvfb.name, wid)

            key("F1")  # Settings
            if ring_shown():
                raise Fault("a focus ring shows before any key moved the focus")
            key("Tab")
            if not ring_shown():
                raise Fault("Tab on the settings screen shows no focus ring")
            # The focus starts on the scheme in use; one step down is the next one.
            before = registry(data).get("GetColour")
            key("Down", "Return", "F1")  # move, pick, Save
            for _ in range(50):
                if registry(data).get("GetColour") not in (None, before):
                    break
                time.sleep(0.1)
            saved = registry(data).get("GetColour")
            if saved in (None, before):
                raise Fault(f"Down, Enter and Save kept the scheme {before!r} (registry: {registry(data)})")

            # Zelvora ends on the key's press; xdotool's release then finds no
            # window, which is no fault.
            run(["xdotool", "key", "--window", wid, "ctrl+q"], env=env)
            try:
                _, err = proc.communicate(timeout=20)
            except subprocess.TimeoutExpired:
                raise Fault("Ctrl+Q did not end Zelvora")
            if proc.returncode != 0:
                raise Fault(f"Ctrl+Q ended Zelvora with {proc.returncode}: {err[-2000:]}")
            if registry(data).get("GetColour") != saved:
                raise Fault(f"the saved scheme {saved!r} did not survive Ctrl+Q: {registry(data)}")
        finally:
            if proc and proc.poll() is None:
                proc.send_signal(signal.SIGKILL)
                proc.wait()
            xvfb.stop()


def main(argv):
    return dispatch({"settings": (settings, 1)}, argv, __doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
