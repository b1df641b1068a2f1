#!/usr/bin/env python3
"""Checks of what an install and the Debian package put on a machine.

  install_check.py relocated BUILD LIBDIR VERSION   install, move the prefix, run from it
  install_check.py package   BUILD LIBDIR VERSION   cpack -G DEB, check and unpack, run from it
  install_check.py desktop   DESKTOP_FILE           desktop-file-validate and the Exec line
  install_check.py manual    MANPAGE ZELVORA_EXE SOURCE_DIR
                                                    man renders cleanly; its options are --help's,
                                                    its environment every getenv of the sources

Exit 0 when everything holds, 1 with one line per fault, 77 when a tool the
check needs is missing (ctest reports that as skipped).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
TIMEOUT = 60
DEMO_SCRIPT = "battery 55\nwait 5000\ndump\n"


class Fault(Exception):
    pass


def run(cmd, env=None, cwd=None, timeout=TIMEOUT):
    try:
        return subprocess.run(cmd, capture_output=True, text=True, env=env, cwd=cwd, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Fault(f"{' '.join(cmd)} did not end within {timeout} s")


def must(cmd, **kw):
    r = run(cmd, **kw)
    if r.returncode != 0:
        raise Fault(f"{' '.join(cmd)} exited {r.returncode}: {(r.stderr or r.stdout).strip()[-2000:]}")
    return r


def need_tools(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed (scripts/deps.sh --test installs it)")
        sys.exit(SKIP)


def bare_env(home):
    # Nothing from the build: no library path, no build folder on PATH. The
    # sanitizers' settings stay, so a sanitizer build is judged as CI asks.
    env = {"PATH": "/usr/bin:/bin", "HOME": home, "LANG": "C.UTF-8"}
    env.update({k: v for k, v in os.environ.items() if k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")})
    return env


def expect_files(root, paths):
    missing = [p for p in paths if not os.path.exists(os.path.join(root, p))]
    if missing:
        raise Fault(f"missing under {root}: {', '.join(missing)}")


def installed_files(libdir):
    return [
        "bin/zelvora",
        "bin/osp-run",
        f"{libdir}/zelvora/libosp.so",
        f"{libdir}/zelvora/libosp-launcher.so",
        f"{libdir}/zelvora/libZelvora.so",
        "share/zelvora/Res/60.png",
        "share/zelvora/Res/charging.png",
        "share/applications/zelvora.desktop",
        "share/icons/hicolor/scalable/apps/zelvora.svg",
        "share/icons/hicolor/48x48/apps/zelvora.png",
        "share/man/man1/zelvora.1.gz",
        "share/man/man1/osp-run.1.gz",
        "share/metainfo/org.zelvora.zelvora.metainfo.xml",
        "share/doc/zelvora/copyright",
        "share/doc/zelvora/changelog.Debian.gz",
    ]


def check_runs_from(prefix, work, version, forbidden):
    """zelvora under prefix: version, a scripted run, --data and --res, and
    every library it loads from the prefix or the system, never from forbidden."""
    exe = os.path.join(prefix, "bin", "zelvora")
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)
    env = bare_env(home)

    r = must([exe, "--version"], env=env, cwd=work)
    if r.stdout.strip() != f"zelvora {version}":
        raise Fault(f"--version printed {r.stdout.strip()!r}, not 'zelvora {version}'")

    script = os.path.join(work, "demo.script")
    with open(script, "w") as f:
        f.write(DEMO_SCRIPT)
    data = os.path.join(work, "data")
    # The front loads the launcher module, and the module the runtime, both
    # from the prefix: what the loader says it initialised.
    r = must([exe, f"--script={script}", f"--data={data}"], env=dict(env, LD_DEBUG="libs"), cwd=work)
    loaded = re.findall(r"calling init: (\S+)", r.stderr)
    for name in ("libosp-launcher.so", "libosp.so"):
        found = [p for p in loaded if os.path.basename(p) == name]
        if not found or not os.path.realpath(found[0]).startswith(os.path.realpath(prefix) + "/"):
            raise Fault(f"zelvora does not load {name} from its own prefix {prefix}:\n" + "\n".join(loaded))
    if forbidden and any(forbidden in p for p in loaded):
        raise Fault(f"zelvora loads a library from {forbidden}:\n" + "\n".join(loaded))
    if '"picture": "/Res/60.png"' not in r.stdout:
        raise Fault(f"the scripted run at level 55 did not show /Res/60.png:\n{r.stdout}{r.stderr}")
    if not os.path.isdir(data):
        raise Fault(f"--data={data} was not used")
    if os.path.exists(os.path.join(home, ".config", "zelvora")):
        raise Fault("a run with --data still made the default data folder in HOME")

    # An empty picture folder leaves the status form without a picture.
    empty = os.path.join(work, "no-pictures")
    os.makedirs(empty, exist_ok=True)
    r = must([exe, f"--script={script}", f"--data={data}", f"--res={empty}"], env=env, cwd=work)
    if "/Res/60.png" in r.stdout:
        raise Fault(f"--res={empty} was ignored: the picture still loaded")


def relocated(build, libdir, version):
    need_tools("cmake")
    with tempfile.TemporaryDirectory(prefix="zelvora-install-") as tmp:
        prefix = os.path.join(tmp, "usr")
        r = must(["cmake", "--install", build, "--prefix", prefix])
        written = re.findall(r"^-- (?:Installing|Up-to-date): (.*)$", r.stdout, re.M)
        outside = [p for p in written if not p.startswith(prefix + "/")]
        if not written or outside:
            raise Fault(f"install wrote outside {prefix}: {outside or 'nothing at all'}")
        expect_files(prefix, installed_files(libdir))

        moved = os.path.join(tmp, "elsewhere")
        os.rename(prefix, moved)
        check_runs_from(moved, tmp, version, os.path.realpath(build))


def package(build, libdir, version):
    need_tools("cpack", "dpkg-deb", "dpkg-shlibdeps", "lintian", "appstreamcli")
    with tempfile.TemporaryDirectory(prefix="zelvora-deb-") as tmp:
        must(["cpack", "-G", "DEB", "-B", tmp, "--config", os.path.join(build, "CPackConfig.cmake")],
             cwd=tmp, timeout=300)
        debs = [f for f in os.listdir(tmp) if f.endswith(".deb")]
        if len(debs) != 1 or not debs[0].startswith(f"zelvora_{version}-"):
            raise Fault(f"expected one zelvora_{version}-*.deb, found {debs}")
        deb = os.path.join(tmp, debs[0])

        fields = {}
        for name in ("Package", "Version", "Architecture", "Depends"):
            fields[name] = must(["dpkg-deb", "-f", deb, name]).stdout.strip()
        if fields["Package"] != "zelvora":
            raise Fault(f"package name {fields['Package']!r}")
        depends = {d.split()[0] for d in fields["Depends"].split(", ") if d}
        # The font by name; the linked libraries as computed by dpkg-shlibdeps.
        wanted = {"fonts-dejavu-core", "libc6", "libpng16-16", "libfreetype6", "libfontconfig1", "libstdc++6"}
        if not wanted <= depends:
            raise Fault(f"Depends lacks {sorted(wanted - depends)}: {fields['Depends']}")

        listing = must(["dpkg-deb", "-c", deb]).stdout.splitlines()
        paths = [line.split()[-1] for line in listing]
        outside = [p for p in paths if not (p == "./" or p.startswith("./usr/"))]
        if outside:
            raise Fault(f"the package installs outside /usr: {outside}")

        scripts = [n for n in ("preinst", "postinst", "prerm", "postrm")
                   if run(["dpkg-deb", "-I", deb, n]).returncode == 0]
        if scripts:
            raise Fault(f"the package has maintainer scripts {scripts}; it needs none")
        lint(deb)

        root = os.path.join(tmp, "root")
        must(["dpkg-deb", "-x", deb, root])
        metainfo = os.path.join(root, "usr/share/metainfo/org.zelvora.zelvora.metainfo.xml")
        r = run(["appstreamcli", "validate", "--pedantic", "--no-net", "--explain", metainfo])
        if r.returncode != 0 or re.search(r"^[EWIP]: ", r.stdout, re.M):
            raise Fault(f"appstreamcli validate {metainfo}:\n{r.stdout}{r.stderr}")
        with open(metainfo) as f:
            text = f.read()
        if f'<release version="{version}"' not in text or "<screenshot" not in text or "@" in text:
            raise Fault(f"the AppStream file lacks the release {version} or its screenshots:\n{text}")
        page = must(["zcat", os.path.join(root, "usr/share/man/man1/zelvora.1.gz")]).stdout
        th = re.search(r"^\.TH .*$", page, re.M)
        if not th or f'"Zelvora {version}"' not in th.group(0):
            raise Fault(f"the manual's title line does not carry version {version}: {th and th.group(0)}")
        expect_files(os.path.join(root, "usr"), installed_files(libdir))
        # The unpacked tree is the package's files in a moved prefix.
        check_runs_from(os.path.join(root, "usr"), tmp, version, os.path.realpath(build))


# Tags that a clean package may still get, and why: lintian only informs of
# them. The toolchain's .comment section is kept by cpack's strip, and the
# window module calls nothing that fortify replaces.
LINTIAN_INFO_ACCEPTED = {"binary-has-unneeded-section", "hardening-no-fortify-functions"}


def lint(deb):
    """lintian --pedantic: no error, no warning, no pedantic note, and only
    the informational tags above; every override in the package explained."""
    r = run(["lintian", "--pedantic", "--info", "--display-level", ">=pedantic", "--tag-display-limit", "0", deb],
            timeout=300)
    tags = re.findall(r"^([EWIPX]): zelvora[^:]*: (\S+)", r.stdout, re.M)
    bad = [f"{level}: {tag}" for level, tag in tags if level != "I" or tag not in LINTIAN_INFO_ACCEPTED]
    if r.returncode not in (0, 1) or bad:
        raise Fault(f"lintian on {os.path.basename(deb)} (exit {r.returncode}): {bad}\n{r.stdout}{r.stderr}")


def desktop(entry):
    need_tools("desktop-file-validate")
    r = run(["desktop-file-validate", entry])
    if r.returncode != 0 or r.stdout.strip() or r.stderr.strip():
        raise Fault(f"desktop-file-validate {entry}:\n{r.stdout}{r.stderr}")
    groups, group = {}, None
    with open(entry) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("[") and line.endswith("]"):
                group = groups.setdefault(line[1:-1], {})
            elif "=" in line and group is not None:
                key, value = line.split("=", 1)
                group[key] = value
    keys = groups.get("Desktop Entry", {})
    if keys.get("Exec") != "zelvora --display=window" or keys.get("Icon") != "zelvora":
        raise Fault(f"Exec={keys.get('Exec')!r} Icon={keys.get('Icon')!r}: the menu would not start Zelvora "
                    "in a window with its icon")
    tray = groups.get("Desktop Action tray", {})
    if "tray" not in keys.get("Actions", "").split(";") or tray.get("Exec") != "zelvora --tray":
        raise Fault(f"Actions={keys.get('Actions')!r}, the tray action's Exec={tray.get('Exec')!r}: the menu "
                    "offers no start in the tray")


def long_options(text, indent):
    # Only where an option's own entry starts, not where prose wraps onto one.
    return set(re.findall(rf"^ {{{indent}}}(--[a-z][a-z-]*)", text, re.M))


def manual(page, exe, source_dir):
    need_tools("man")
    env = dict(os.environ, MANWIDTH="80", LANG="C.UTF-8")
    r = run(["man", "--warnings", "-l", page], env=env)
    if r.returncode != 0 or r.stderr.strip():
        raise Fault(f"man --warnings -l {page} (exit {r.returncode}):\n{r.stderr}")
    sections = re.split(r"^(?=[A-Z][A-Z ]+$)", r.stdout, flags=re.M)
    options = next((s for s in sections if s.startswith("OPTIONS")), "")
    in_manual = long_options(options, 7)

    help_text = must([exe, "--help"]).stdout
    in_help = long_options(help_text, 2)
    if not in_help:
        raise Fault(f"no options found in --help:\n{help_text}")
    if in_manual != in_help:
        raise Fault(f"--help and the manual's OPTIONS differ: only in --help {sorted(in_help - in_manual)}, "
                    f"only in the manual {sorted(in_manual - in_help)}")

    # Every documented option is one the launcher knows. "--NAME= --help"
    # never starts the application: it either fails to parse or shows help.
    for opt in sorted(in_help):
        r = run([exe, opt + "=", "--help"], timeout=10)
        if "unknown option" in r.stderr:
            raise Fault(f"{opt} is documented but the launcher does not know it: {r.stderr.strip()}")

    # The variables the program reads, as its sources say.
    environment = next((s for s in sections if s.startswith("ENVIRONMENT")), "")
    read = set()
    for folder in ("launcher", "runtime"):
        for dirpath, _, files in os.walk(os.path.join(source_dir, folder)):
            for name in files:
                if name.endswith((".cpp", ".h")):
                    with open(os.path.join(dirpath, name), errors="replace") as f:
                        read |= set(re.findall(r'getenv\("([A-Z_][A-Z0-9_]*)"\)', f.read()))
    undocumented = sorted(v for v in read if not re.search(rf"\b{v}\b", environment))
    if not read or undocumented:
        raise Fault(f"the manual's ENVIRONMENT leaves out {undocumented or 'everything: no getenv found'}")


def dispatch(checks, argv, usage):
    """Runs the check argv[1] names with the rest as its arguments: 0 when it
    holds, 1 with the fault, 2 for a bad command line."""
    if len(argv) < 2 or argv[1] not in checks or len(argv) - 2 != checks[argv[1]][1]:
        print(usage.strip(), file=sys.stderr)
        return 2
    fn, _ = checks[argv[1]]
    try:
        fn(*argv[2:])
    except Fault as fault:
        print(f"FAIL {argv[1]}: {fault}", file=sys.stderr)
        return 1
    return 0


def main(argv):
    checks = {"relocated": (relocated, 3), "package": (package, 3), "desktop": (desktop, 1), "manual": (manual, 3)}
    return dispatch(checks, argv, __doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
