#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks of what an install and the Debian package put on a machine.

  install_check.py relocated BUILD LIBDIR VERSION LICENCE
                                                    install, move the prefix, run from it;
                                                    LICENCE (ON/OFF): LICENSE installed or not
  install_check.py package   CHANGES LIBDIR VERSION the source and binary packages a .changes
                                                    lists: lintian, the .deb's fields and files,
                                                    unpacked and run from there
  install_check.py licence   SOURCE_DIR             LICENSE, debian/copyright and the AppStream
                                                    file name the same licence, word for word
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
    ]


# Debian's files come only with the package, never with a plain install.
DEBIAN_ONLY = ["share/doc/zelvora/copyright", "share/doc/zelvora/changelog.Debian.gz",
               "share/lintian/overrides/zelvora"]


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


def relocated(build, libdir, version, licence):
    need_tools("cmake")
    with tempfile.TemporaryDirectory(prefix="zelvora-install-") as tmp:
        prefix = os.path.join(tmp, "usr")
        r = must(["cmake", "--install", build, "--prefix", prefix])
        written = re.findall(r"^-- (?:Installing|Up-to-date): (.*)$", r.stdout, re.M)
        outside = [p for p in written if not p.startswith(prefix + "/")]
        if not written or outside:
            raise Fault(f"install wrote outside {prefix}: {outside or 'nothing at all'}")
        expect_files(prefix, installed_files(libdir))
        has_licence = os.path.exists(os.path.join(prefix, "share/doc/zelvora/LICENSE"))
        if has_licence != (licence == "ON"):
            raise Fault(f"share/doc/zelvora/LICENSE {'is' if has_licence else 'is not'} installed, "
                        f"with ZELVORA_INSTALL_LICENSE={licence}")
        debian = [p for p in DEBIAN_ONLY if os.path.lexists(os.path.join(prefix, p))]
        if debian:
            raise Fault(f"a plain install put Debian's files under {prefix}: {debian}")

        moved = os.path.join(tmp, "elsewhere")
        os.rename(prefix, moved)
        check_runs_from(moved, tmp, version, os.path.realpath(build))


def changes_files(changes):
    """The files a .changes lists (its Files field), as paths beside it."""
    names, in_files = [], False
    with open(changes) as f:
        for line in f:
            if not line.startswith(" "):
                in_files = line.startswith("Files:")
            elif in_files and line.split():
                names.append(line.split()[-1])
    return [os.path.join(os.path.dirname(os.path.abspath(changes)), n) for n in names]


def package(changes, libdir, version):
    need_tools("dpkg-deb", "lintian", "appstreamcli")
    listed = changes_files(changes)
    dscs = [f for f in listed if f.endswith(".dsc")]
    debs = [f for f in listed if os.path.basename(f).startswith(f"zelvora_{version}-") and f.endswith(".deb")]
    if len(dscs) != 1 or len(debs) != 1:
        raise Fault(f"{changes} should list one .dsc and one zelvora_{version}-*.deb: {listed}")
    deb = debs[0]
    lint([changes, dscs[0], deb])
    with tempfile.TemporaryDirectory(prefix="zelvora-deb-") as tmp:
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
        # "MODE OWNER SIZE DATE TIME PATH[ -> TARGET]"
        paths = [line.split(None, 5)[5].split(" -> ")[0] for line in listing]
        outside = [p for p in paths if not (p == "./" or p.startswith("./usr/"))]
        if outside:
            raise Fault(f"the package installs outside /usr: {outside}")

        scripts = [n for n in ("preinst", "postinst", "prerm", "postrm")
                   if run(["dpkg-deb", "-I", deb, n]).returncode == 0]
        if scripts:
            raise Fault(f"the package has maintainer scripts {scripts}; it needs none")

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
        expect_files(os.path.join(root, "usr"), installed_files(libdir) + DEBIAN_ONLY)
        # The unpacked tree is the package's files in a moved prefix; nothing
        # comes from the folder the package was built in.
        check_runs_from(os.path.join(root, "usr"), tmp, version, os.path.dirname(os.path.abspath(changes)))


def lint(files):
    """lintian --pedantic on the source and binary packages: no tag at all,
    and every override in them explained."""
    r = run(["lintian", "--pedantic", "--info", "--display-level", ">=pedantic", "--tag-display-limit", "0",
             "--show-overrides"] + files, timeout=300)
    tags = re.findall(r"^([EWIPXO]): zelvora[^:]*: (\S+)(.*)$", r.stdout, re.M)
    bad = [f"{level}: {tag}{rest}" for level, tag, rest in tags
           if level != "O" and not compiled_pieces_meet(tag, rest)]
    if r.returncode != 0 or bad:
        raise Fault(f"lintian (exit {r.returncode}): {bad}\n{r.stdout}{r.stderr}")


def compiled_pieces_meet(tag, rest):
    """A "misspelling" in a binary that no source file holds: the compiler
    stores a long message in pieces ("the arguments af" + "ter --"), and
    lintian reads a word where two pieces meet. A word the sources do hold
    is a real misspelling."""
    if tag != "spelling-error-in-binary":
        return False
    wrong = rest.split()[0] if rest.split() else ""
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    r = subprocess.run(["git", "-C", top, "grep", "-qiwI", "--", wrong], capture_output=True)
    if r.returncode == 128:  # not a checkout (an upstream tarball): grep the files
        r = subprocess.run(["grep", "-rqiwI", "--exclude-dir=build*", "--", wrong, top], capture_output=True)
    if r.returncode == 0:
        return False
    print(f"lintian: '{wrong}' is in no source file; taken as two compiled pieces of a message meeting{rest}")
    return True


def words(text):
    return " ".join(text.split())


def licence(source_dir):
    """One licence everywhere: LICENSE is the Expat text that debian/copyright
    gives for every file, and the AppStream file calls it by its SPDX name
    for the project and for itself."""
    with open(os.path.join(source_dir, "LICENSE")) as f:
        upstream = f.read()
    with open(os.path.join(source_dir, "packaging", "zelvora.metainfo.xml")) as f:
        metainfo = f.read()
    # The file itself is the project's too (lintian holds it to debian/copyright).
    for field in ("project_license", "metadata_license"):
        spdx = re.search(rf"<{field}>([^<]*)</{field}>", metainfo)
        if not spdx or spdx.group(1) != "MIT":
            raise Fault(f"the AppStream {field} is {spdx and spdx.group(1)!r}, not MIT (SPDX for Expat)")
    # An upstream tarball has no debian/.
    copyright_file = os.path.join(source_dir, "debian", "copyright")
    if not os.path.exists(copyright_file):
        return
    with open(copyright_file) as f:
        copyright = f.read()
    files = re.search(r"^Files: \*\n(?:.+\n)*?License: (\S+)$", copyright, re.M)
    if not files or files.group(1) != "Expat":
        raise Fault(f"debian/copyright's 'Files: *' is not under Expat: {files and files.group(1)}")
    text = re.search(r"^License: Expat\n((?: .*\n?)+)", copyright, re.M)
    debian = words(re.sub(r"^ \.?", "", text.group(1), flags=re.M)) if text else ""
    start = upstream.find("Permission is hereby granted")
    if not debian or start < 0 or words(upstream[start:]) != debian:
        raise Fault("LICENSE's permission notice is not debian/copyright's Expat text")
    holder = re.search(r"^Copyright: (.+)$", copyright, re.M)
    if not holder or f"Copyright (c) {holder.group(1)}" not in upstream:
        raise Fault(f"LICENSE does not name debian/copyright's holder {holder and holder.group(1)!r}")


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
    checks = {"relocated": (relocated, 4), "package": (package, 3), "licence": (licence, 1), "desktop": (desktop, 1), "manual": (manual, 3)}
    return dispatch(checks, argv, __doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
