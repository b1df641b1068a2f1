#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that SDL comes only with the window display module, from outside.

  module_check.py startup   BUILD                  libosp.so needs no SDL; --help, a screenshot
                                                   and a script load none, even with DISPLAY set
  module_check.py relocated BUILD LIBDIR           install, move the prefix: a window loads the
                                                   module from there; without it, a clear error
  module_check.py package   DEB LIBDIR             the .deb holds the module and depends on SDL2;
                                                   unpacked, it opens a window as above (run by
                                                   scripts/package.sh on the package it built)

Exit 0 when everything holds, 1 with the fault, 77 when a tool is missing.
"""

import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "install"))
from install_check import Fault, bare_env, dispatch, must, need_tools, run  # noqa: E402

MODULE = "libosp-window.so"
SDL_HINTS = ("libSDL2", MODULE, "libX11")


def loaded_by(cmd, env):
    """The libraries the dynamic loader brought in for cmd."""
    r = run(cmd, env=dict(env, LD_DEBUG="libs"))
    return set(re.findall(r"calling init: (\S+)", r.stderr)), r


def startup(build):
    lib = os.path.join(build, "libosp.so")
    ldd = must(["ldd", lib]).stdout
    linked = [h for h in SDL_HINTS if h in ldd]
    if linked:
        raise Fault(f"{lib} links {linked}:\n{ldd}")

    exe = os.path.join(build, "zelvora")
    with tempfile.TemporaryDirectory(prefix="zelvora-start-") as tmp:
        script = os.path.join(tmp, "demo.script")
        with open(script, "w") as f:
            f.write("battery 55\nwait 5000\ndump\n")
        # A display named but not asked for must not be probed.
        env = dict(bare_env(tmp), DISPLAY=":987")
        data = f"--data={tmp}/data"
        for args in (["--help"], [f"--screenshot={tmp}/x.png", data, "--battery=sim"],
                     [f"--script={script}", data]):
            libs, r = loaded_by([exe] + args, env)
            if r.returncode != 0:
                raise Fault(f"zelvora {' '.join(args)} exited {r.returncode}: {r.stderr[-2000:]}")
            sdl = sorted(p for p in libs if any(h in p for h in SDL_HINTS))
            if sdl:
                raise Fault(f"zelvora {' '.join(args)} loads {sdl}")


class Xvfb:
    def __init__(self, screen="1024x1000", keep=False):
        # keep: no reset when the last client goes, so what a client set on
        # the root window (RESOURCE_MANAGER) stays for the next one.
        read_end, write_end = os.pipe()
        # -noreset for every server, whatever keep says: otherwise it starts
        # itself afresh each time its last client leaves (zelvora's probe of
        # the display, an xdotool call), refusing whoever connects meanwhile,
        # which a busy machine makes likely.
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{screen}x24",
                                      "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n") and select.select([read_end], [], [], 10)[0]:
            chunk = os.read(read_end, 32)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.endswith(b"\n"):
            self.stop()
            raise Fault("Xvfb started but reported no display")
        self.name = ":" + number.decode().strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def window_shown(proc, env, *search):
    """Whether proc shows a window that `xdotool search *search` finds within
    20 s. Asked again rather than with --sync: xdotool gives up on a window
    that goes while it looks (SDL's own short-lived ones, a start before)."""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and proc.poll() is None:
        found = run(["xdotool", "search"] + list(search), env=env, timeout=20)
        if found.returncode == 0 and found.stdout.strip():
            return True
        time.sleep(0.1)
    return False


def terminate(proc, timeout=20):
    """SIGTERM to proc if it still runs; then its standard error, and whether
    it had to be killed after timeout seconds."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
    try:
        _, err = proc.communicate(timeout=timeout)
        return err, False
    except subprocess.TimeoutExpired:
        proc.kill()
        _, err = proc.communicate()
        return err, True


def mapped_files(pid):
    try:
        with open(f"/proc/{pid}/maps") as f:
            return {line.split(None, 5)[5].strip() for line in f if len(line.split(None, 5)) == 6}
    except OSError:
        return set()


def check_window_from(prefix, libdir, work, build):
    """zelvora under prefix opens a window with the module beside its libosp.so,
    and with the module gone says which file it looked for."""
    exe = os.path.join(prefix, "bin", "zelvora")
    module = os.path.realpath(os.path.join(prefix, libdir, "zelvora", MODULE))
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)
    args = [exe, "--display=window", "--battery=sim", f"--data={work}/data"]

    # No reset between clients: SDL opens and closes a first connection, and
    # a reset then could meet xdotool's (seen as "no window" under load).
    xvfb = Xvfb(keep=True)
    try:
        env = dict(bare_env(home), DISPLAY=xvfb.name)
        proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        # Once its window is there, everything the window needs is loaded.
        shown = window_shown(proc, env, "--name", "^Zelvora$")
        files = mapped_files(proc.pid)
        running = proc.poll() is None
        err, _ = terminate(proc)
        if not running or not shown:
            raise Fault(f"zelvora --display=window showed no window (exit {proc.returncode}): {err.strip()[-2000:]}")
        modules = sorted(p for p in files if os.path.basename(p) == MODULE)
        if modules != [module]:
            raise Fault(f"a window loaded the module from {modules or 'nowhere'}, not {module}")
        from_build = sorted(p for p in files if p.startswith(os.path.realpath(build) + "/"))
        if from_build:
            raise Fault(f"the window loads from the build tree: {from_build}")
        # The signal may come before the launcher's handler is in place, so
        # dying of it is as good as ending cleanly.
        if proc.returncode not in (0, -signal.SIGTERM):
            raise Fault(f"zelvora in a window exited {proc.returncode} on SIGTERM: {err.strip()[-2000:]}")

        os.remove(module)
        r = run(args, env=env)
        want = f"window display module not found: {module}"
        if r.returncode != 2 or want not in r.stderr:
            raise Fault(f"without the module, zelvora --display=window exited {r.returncode} "
                        f"and did not say '{want}':\n{r.stderr}")
    finally:
        xvfb.stop()


def relocated(build, libdir):
    need_tools("cmake", "Xvfb", "xdotool")
    with tempfile.TemporaryDirectory(prefix="zelvora-wmod-") as tmp:
        prefix = os.path.join(tmp, "usr")
        must(["cmake", "--install", build, "--prefix", prefix])
        if not os.path.isfile(os.path.join(prefix, libdir, "zelvora", MODULE)):
            raise Fault(f"the install has no {libdir}/zelvora/{MODULE}")
        moved = os.path.join(tmp, "elsewhere")
        os.rename(prefix, moved)
        check_window_from(moved, libdir, tmp, build)


def package(deb, libdir):
    need_tools("dpkg-deb", "Xvfb", "xdotool")
    with tempfile.TemporaryDirectory(prefix="zelvora-wmod-deb-") as tmp:
        depends = must(["dpkg-deb", "-f", deb, "Depends"]).stdout.strip()
        if not any(d.split()[0].startswith("libsdl2") for d in depends.split(", ") if d):
            raise Fault(f"Depends has no SDL2 (dpkg-shlibdeps did not see the module): {depends}")
        paths = [line.split()[-1] for line in must(["dpkg-deb", "-c", deb]).stdout.splitlines()]
        if f"./usr/{libdir}/zelvora/{MODULE}" not in paths:
            raise Fault(f"the package has no /usr/{libdir}/zelvora/{MODULE}")
        root = os.path.join(tmp, "root")
        must(["dpkg-deb", "-x", deb, root])
        # Nothing may come from the folder the package was built in.
        check_window_from(os.path.join(root, "usr"), libdir, tmp, os.path.dirname(os.path.abspath(deb)))


def main(argv):
    checks = {"startup": (startup, 1), "relocated": (relocated, 2), "package": (package, 2)}
    return dispatch(checks, argv, __doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
