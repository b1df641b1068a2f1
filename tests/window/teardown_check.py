#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Zelvora in a window whose X server goes away while it shuts down, as at a
logout (the server ends and every client gets SIGTERM at once):

  teardown_check.py logout BUILD   the server is stopped, Zelvora told to end, the
                                   server then killed: Zelvora ends by itself (the
                                   application's own ending first), never hangs

Exit 0 when everything holds, 1 with the fault, 77 when a tool is missing.
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from module_check import Xvfb  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "install"))
from install_check import Fault, bare_env, dispatch, need_tools, run  # noqa: E402


def logout(build):
    need_tools("Xvfb", "xdotool")
    exe = os.path.join(build, "zelvora")
    with tempfile.TemporaryDirectory(prefix="zelvora-logout-") as tmp:
        xvfb = Xvfb()
        proc = None
        try:
            env = dict(bare_env(tmp), DISPLAY=xvfb.name)
            proc = subprocess.Popen([exe, "--display=window", "--battery=sim", f"--data={tmp}/data"], env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            if run(["xdotool", "search", "--sync", "--name", "^Zelvora$"], env=env, timeout=20).returncode != 0:
                raise Fault("no Zelvora window appeared")
            # The server stops answering, the client is told to end, then the
            # server is gone: the teardown meets a dead connection.
            xvfb.proc.send_signal(signal.SIGSTOP)
            proc.send_signal(signal.SIGTERM)
            time.sleep(1)
            # Ended, not killed: it takes its lock file and socket with it, so
            # no other test's Xvfb races for a stale display.
            xvfb.proc.send_signal(signal.SIGTERM)
            xvfb.proc.send_signal(signal.SIGCONT)
            try:
                _, err = proc.communicate(timeout=20)
            except subprocess.TimeoutExpired:
                raise Fault("Zelvora hung when its X server went away during its shutdown")
            if proc.returncode not in (0, 3):
                raise Fault(f"Zelvora ended with {proc.returncode} (want 0, or 3 for a lost window): {err[-2000:]}")
        finally:
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait()
            xvfb.stop()


def main(argv):
    return dispatch({"logout": (logout, 1)}, argv, __doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
