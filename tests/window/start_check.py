#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Plain starts of Zelvora (no --display: auto) with a display server named,
from outside:

  start_check.py repeated BUILD   twenty starts in a row on one Xvfb all open the
                                  window, and none says it could not
  start_check.py refused  BUILD   DISPLAY names a server nobody runs: the start
                                  says why in one line and goes on headless

Exit 0 when everything holds, 1 with the fault, 77 when a tool is missing.
"""

import os
import select
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from module_check import Xvfb, terminate, window_shown  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "install"))
from install_check import Fault, bare_env, dispatch, need_tools, run  # noqa: E402

STARTS = 20


def repeated(build):
    need_tools("Xvfb", "xdotool")
    exe = os.path.join(build, "zelvora")
    with tempfile.TemporaryDirectory(prefix="zelvora-starts-") as tmp:
        xvfb = Xvfb()
        try:
            env = dict(bare_env(tmp), DISPLAY=xvfb.name)
            for i in range(STARTS):
                # Standard input is no terminal: without the window, auto runs headless.
                proc = subprocess.Popen([exe, "--battery=sim", f"--data={tmp}/data"], env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True)
                shown = window_shown(proc, env, "--onlyvisible", "--pid", str(proc.pid))
                running = proc.poll() is None
                err, _ = terminate(proc)
                if not shown or not running:
                    raise Fault(f"start {i + 1} of {STARTS} showed no window (exit {proc.returncode}): "
                                f"{err.strip()[-2000:]}")
                if "cannot open a window" in err:
                    raise Fault(f"start {i + 1} of {STARTS} said: {err.strip()}")
        finally:
            xvfb.stop()


def refused(build):
    exe = os.path.join(build, "zelvora")
    with tempfile.TemporaryDirectory(prefix="zelvora-refused-") as tmp:
        # A socket folder of our own, with no server in it.
        env = dict(bare_env(tmp), DISPLAY="unix:59500")
        proc = subprocess.Popen([exe, "--battery=sim", f"--data={tmp}/data"], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        line = ""
        deadline = time.monotonic() + 30
        while not line.endswith("\n") and time.monotonic() < deadline:
            if not select.select([proc.stderr], [], [], 1)[0]:
                continue
            chunk = proc.stderr.readline()
            if not chunk:
                break
            line += chunk
        running = proc.poll() is None
        err = line + terminate(proc)[0]
        if not running:
            raise Fault(f"zelvora ended (exit {proc.returncode}) instead of going on headless: {err.strip()}")
        first = err.splitlines()[0] if err else ""
        if not (first.startswith("zelvora: cannot open a window: ") and first.endswith("; going on headless")):
            raise Fault(f"the start did not say why in one line before going on: {err.strip()!r}")


def main(argv):
    checks = {"repeated": (repeated, 1), "refused": (refused, 1)}
    return dispatch(checks, argv, __doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
