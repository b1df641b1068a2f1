#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""zelvora --watch=json in a real Waybar (Debian's), under a headless sway.

  waybar_check.py custom BUILD   a custom module with "return-type": "json" runs the
                                 build's zelvora --watch=json on a fake power_supply
                                 tree; the bar's screenshot (grim) shows the colour
                                 the style gives each class, with text on it, and
                                 follows the battery: charging, a new level, critical

Waybar shows a class only when it parsed the object, so the colours prove it
read our JSON; a new level with the same class changes the label's pixels, so
the text is read too. As root the compositor runs as a user made for the run
(sway refuses nothing as root, but a bar test has no business holding root).

Exit 0 when everything holds, 1 with the fault, 77 when a tool is missing.
"""

import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "install"))
from install_check import Fault, dispatch, need_tools  # noqa: E402

# The style's colour for each class, as grim reads them back (no blending:
# the bar itself is black and opaque).
CLASS_COLOURS = {"discharging": (0xC0, 0x10, 0x10), "charging": (0x10, 0xC0, 0x10), "critical": (0x10, 0x10, 0xC0)}
TEXT_COLOUR = (0xFF, 0xFF, 0xFF)
BAR_HEIGHT = 30

BATTERY = {"type": "Battery", "present": "1", "status": "Discharging", "capacity": "60",
           "energy_now": "30000000", "energy_full": "50000000", "energy_full_design": "60000000",
           "power_now": "7000000"}


def write_supply(root, name, files):
    folder = os.path.join(root, name)
    os.makedirs(folder, exist_ok=True)
    os.chmod(folder, 0o755)
    for key, value in files.items():
        # Whole files at once, as sysfs gives them: a reader never sees half a value.
        tmp = os.path.join(folder, f".{key}.new")
        with open(tmp, "w") as f:
            f.write(value + "\n")
        os.chmod(tmp, 0o644)
        os.replace(tmp, os.path.join(folder, key))


class RunUser:
    """The user the compositor runs as: a fresh one when we are root, else ourselves."""

    def __init__(self, work):
        self.made = None
        if os.getuid() != 0:
            self.uid, self.gid = os.getuid(), os.getgid()
            return
        need_tools("useradd", "userdel", "setpriv")
        name = f"zvwb{os.getpid() % 100000}"
        home = os.path.join(work, "home")
        r = subprocess.run(["useradd", "--no-create-home", "--home-dir", home, "--shell", "/usr/sbin/nologin",
                            "--user-group", name], capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            raise Fault(f"useradd {name} failed: {r.stderr.strip()}")
        self.made = name
        entry = pwd.getpwnam(name)
        self.uid, self.gid = entry.pw_uid, entry.pw_gid

    def own(self, path):
        if self.made:
            os.chown(path, self.uid, self.gid)

    def command(self, argv):
        if not self.made:
            return argv
        return ["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}", "--clear-groups", *argv]

    def end_processes(self):
        """Ends what still runs as the run's user: sway starts Waybar in a session
        of its own, and Waybar leaves its module to end on the closed pipe."""
        if not self.made:
            return
        deadline = time.monotonic() + 15
        while True:
            left = [pid for pid in self._pids()]
            if not left:
                return
            late = time.monotonic() > deadline
            for pid in left:
                try:
                    os.kill(pid, signal.SIGKILL if late else signal.SIGTERM)
                except ProcessLookupError:
                    pass
            time.sleep(0.1)

    def _pids(self):
        pids = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    if os.stat(f"/proc/{entry}").st_uid == self.uid:
                        pids.append(int(entry))
                except FileNotFoundError:
                    pass
        return pids

    def remove(self):
        if self.made:
            subprocess.run(["userdel", self.made], capture_output=True, timeout=60)
            self.made = None


def screenshot(user, env):
    """The headless output as (width, height, rows of RGB bytes), from grim's PPM."""
    r = subprocess.run(user.command(["grim", "-t", "ppm", "-"]), env=env, capture_output=True, timeout=30)
    if r.returncode != 0:
        raise Fault(f"grim failed: {r.stderr.decode(errors='replace').strip()}")
    data = r.stdout
    fields, pos = [], 0
    while len(fields) < 4:  # P6 WIDTH HEIGHT MAX, then one blank
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise Fault(f"grim gave an unexpected picture header {fields}")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:]
    return width, height, [pixels[y * width * 3:(y + 1) * width * 3] for y in range(height)]


def bar_label(shot, colour):
    """The bar's pixels in the box the class colour covers, or None when that colour is not in the bar."""
    width, _, rows = shot
    xs, ys = [], []
    for y in range(BAR_HEIGHT):
        row = rows[y]
        for x in range(width):
            if tuple(row[x * 3:x * 3 + 3]) == colour:
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return [rows[y][min(xs) * 3:(max(xs) + 1) * 3] for y in range(min(ys), max(ys) + 1)]


def has_text(label):
    # Text is drawn white with grey edges over the class colour.
    return any(tuple(row[i:i + 3]) == TEXT_COLOUR for row in label for i in range(0, len(row), 3))


def other_classes_absent(shot, colour):
    width, _, rows = shot
    others = {bytes(c) for c in CLASS_COLOURS.values() if c != colour}
    return not any(rows[y][x * 3:x * 3 + 3] in others for y in range(BAR_HEIGHT) for x in range(width))


def wait_label(user, env, colour, what, procs, logs, unlike=None, bound=60):
    """Polls screenshots until the label shows colour with text (and differs from unlike)."""
    deadline = time.monotonic() + bound
    last = "no screenshot"
    while time.monotonic() < deadline:
        for name, proc in procs.items():
            if proc.poll() is not None:
                raise Fault(f"{name} ended with {proc.returncode} waiting for {what}:\n{tail(logs)}")
        try:
            shot = screenshot(user, env)
        except Fault as fault:  # before the output is up
            last = str(fault)
            time.sleep(0.2)
            continue
        label = bar_label(shot, colour)
        if label is None:
            last = "the class colour is not in the bar"
        elif not has_text(label):
            last = "the label has no text"
        elif not other_classes_absent(shot, colour):
            last = "another class's colour is still shown"
        elif unlike is not None and label == unlike:
            last = "the label's pixels did not change"
        else:
            return label
        time.sleep(0.2)
    raise Fault(f"Waybar did not show {what} within {bound} s ({last}):\n{tail(logs)}")


def tail(logs):
    out = []
    for path in logs:
        try:
            with open(path, errors="replace") as f:
                out.append(f"--- {os.path.basename(path)}\n" + f.read()[-3000:])
        except OSError:
            pass
    return "\n".join(out)


def custom(build):
    need_tools("sway", "waybar", "grim")
    exe = os.path.abspath(os.path.join(build, "zelvora"))
    if not os.access(exe, os.X_OK):
        raise Fault(f"{exe} is not built")
    work = tempfile.mkdtemp(prefix="zelvora-waybar-")
    user = None
    sway = None
    try:
        os.chmod(work, 0o755)  # the run's user reads the configurations and the tree
        user = RunUser(work)
        home = os.path.join(work, "home")
        runtime = os.path.join(work, "runtime")
        os.mkdir(home, 0o700)
        os.mkdir(runtime, 0o700)
        os.chmod(runtime, 0o700)
        user.own(home)
        user.own(runtime)
        tree = os.path.join(work, "power_supply")
        os.mkdir(tree, 0o755)
        os.chmod(tree, 0o755)
        write_supply(tree, "AC", {"type": "Mains", "online": "0"})
        write_supply(tree, "BAT0", BATTERY)
        # The build tree may lie where the run's user cannot reach (/root):
        # --watch is the front alone, which needs nothing beside it, so a
        # copy in our folder runs as it would from PATH.
        bindir = os.path.join(work, "bin")
        os.mkdir(bindir, 0o755)
        os.chmod(bindir, 0o755)
        shutil.copy2(exe, os.path.join(bindir, "zelvora"))
        os.chmod(os.path.join(bindir, "zelvora"), 0o755)
        exe = os.path.join(bindir, "zelvora")

        # The module's command as README shows it, plus a short poll: the
        # fake tree sends no udev events.
        watch = f"env OSP_POWER_SUPPLY_ROOT={tree} {exe} --watch=json --poll=200 --low=20 --critical=5"
        config = os.path.join(work, "waybar.json")
        with open(config, "w") as f:
            f.write(f"""{{
  "layer": "top", "position": "top", "height": {BAR_HEIGHT},
  "modules-left": ["custom/battery"], "modules-center": [], "modules-right": [],
  "custom/battery": {{ "exec": "{watch}", "return-type": "json", "format": "{{}}", "tooltip": true }}
}}
""")
        style = os.path.join(work, "style.css")
        rules = "\n".join(f"#custom-battery.{name} {{ background-color: #{r:02x}{g:02x}{b:02x}; }}"
                          for name, (r, g, b) in CLASS_COLOURS.items())
        with open(style, "w") as f:
            f.write(f"""* {{ border: none; border-radius: 0; font-family: "DejaVu Sans"; font-size: 16px; }}
window#waybar {{ background-color: #000000; }}
#custom-battery {{ color: #ffffff; padding: 0 10px; }}
{rules}
""")
        waybar_log = os.path.join(work, "waybar.log")
        sway_config = os.path.join(work, "sway.conf")
        with open(sway_config, "w") as f:
            f.write(f"output HEADLESS-1 resolution 640x480\n"
                    f"exec waybar -c {config} -s {style} -l debug > {waybar_log} 2>&1\n")
        for path in (config, style, sway_config):
            os.chmod(path, 0o644)
        with open(waybar_log, "w"):
            pass
        user.own(waybar_log)

        env = {"PATH": "/usr/bin:/bin", "HOME": home, "LANG": "C.UTF-8", "XDG_RUNTIME_DIR": runtime,
               "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        sway_log = os.path.join(work, "sway.log")
        with open(sway_log, "w") as log:
            sway = subprocess.Popen(user.command(["sway", "-c", sway_config]), env=env, cwd=work, stdout=log,
                                    stderr=subprocess.STDOUT, start_new_session=True)
        logs = [sway_log, waybar_log]
        deadline = time.monotonic() + 60
        socket = None
        while socket is None and time.monotonic() < deadline:
            if sway.poll() is not None:
                raise Fault(f"sway ended with {sway.returncode}:\n{tail(logs)}")
            found = [n for n in os.listdir(runtime) if n.startswith("wayland-") and not n.endswith(".lock")]
            socket = found[0] if found else None
            time.sleep(0.1)
        if socket is None:
            raise Fault(f"sway made no Wayland socket within 60 s:\n{tail(logs)}")
        shot_env = dict(env, WAYLAND_DISPLAY=socket)
        procs = {"sway": sway}

        at60 = wait_label(user, shot_env, CLASS_COLOURS["discharging"], "the discharging class at 60 %", procs, logs)
        write_supply(tree, "AC", {"online": "1"})
        write_supply(tree, "BAT0", {"status": "Charging"})
        wait_label(user, shot_env, CLASS_COLOURS["charging"], "the charging class", procs, logs)
        write_supply(tree, "AC", {"online": "0"})
        write_supply(tree, "BAT0", {"status": "Discharging", "capacity": "45", "energy_now": "22500000"})
        wait_label(user, shot_env, CLASS_COLOURS["discharging"], "the new text at 45 %", procs, logs, unlike=at60)
        write_supply(tree, "BAT0", {"capacity": "3", "energy_now": "1500000"})
        wait_label(user, shot_env, CLASS_COLOURS["critical"], "the critical class at 3 %", procs, logs)
    finally:
        if sway is not None and sway.poll() is None:
            # The session's group: sway, waybar and the module's zelvora.
            try:
                os.killpg(sway.pid, signal.SIGTERM)
                sway.wait(timeout=15)
            except subprocess.TimeoutExpired:
                os.killpg(sway.pid, signal.SIGKILL)
                sway.wait()
            except ProcessLookupError:
                pass
        if user is not None:
            user.end_processes()
        if user is not None:
            user.remove()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(dispatch({"custom": (custom, 1)}, sys.argv, __doc__))
