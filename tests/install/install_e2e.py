#!/usr/bin/env python3
"""The release build installed as `make install DESTDIR=... PREFIX=/usr`
does it, then moved elsewhere: every file in its place, none naming the
build or the source tree; the installed fiohost run from another folder
converts as the build's own does; the manual page renders with the help's
commands; the file type is known by its signature and its names; and the
thumbnailer entry, run as a file manager runs it, makes every corpus file's
thumbnail at 128 and 256.

Usage: install_e2e.py LINUX_BUILD RELEASE_BUILD"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import SOURCE, check, corpus_folder, failures, finish  # noqa: E402
from install_support import (INSTALLED, files_below, naming, picture_distance,  # noqa: E402
                             read_rgba)

linux, release = (os.path.abspath(a) for a in sys.argv[1:3])
to_rgba = os.path.join(linux, "png_to_rgba")
# A file manager gives a thumbnailer some seconds; each call must end well
# within them (a generous bound, not a measurement: those are in the log).
THUMBNAILER_SECONDS = 10
if not os.path.exists(os.path.join(release, "fiohost.1.gz")):
    print(f"{release} holds no release build with its manual page: run `make build-release`")
    sys.exit(1)

work = tempfile.mkdtemp(prefix="k32psp-install-")
stage = os.path.join(work, "stage")
subprocess.run(["cmake", "--install", release, "--prefix", "/usr"], check=True,
               env=dict(os.environ, DESTDIR=stage), stdout=subprocess.DEVNULL)
# The tree moved whole: it finds its parts relative to where it lies.
root = os.path.join(work, "moved", "usr")
shutil.move(os.path.join(stage, "usr"), root)
shutil.rmtree(stage)
check(files_below(root) == INSTALLED,
      f"installed files: {sorted(set(files_below(root)) ^ set(INSTALLED))} differ")
hits = naming(root, [release, linux, SOURCE])
check(not hits, f"installed files that name the build or source folder: {hits}")

fiohost = os.path.join(root, "bin", "fiohost")
elsewhere = os.path.join(work, "elsewhere")
os.makedirs(elsewhere)
env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}


def installed(*args):
    p = subprocess.run([fiohost, *args], capture_output=True, cwd=elsewhere, env=env)
    return p.returncode, p.stdout, p.stderr


rc, out, err = installed("--version")
check(rc == 0 and f"module {root}/bin/../lib/k32psp/K32PSP.fio".encode() in out,
      f"--version of the installed host: exit {rc}, {out!r} {err!r}")

corpus = os.path.join(corpus_folder(), "files")
sources = sorted(glob.glob(os.path.join(corpus, "*.psp")))
if not sources:
    print(f"no real files in {corpus}: the generated samples stand in")
    sources = sorted(glob.glob(os.path.join(linux, "fixtures", "*.psp")))
psp = [s for s in sources if open(s, "rb").read(27) == b"Paint Shop Pro Image File\n\x1a"]

# ---- convert from another folder, as the build's own host converts
sample = psp[len(psp) // 2]
rc, out, err = installed("convert", sample, "-o", "out.png")
built = os.path.join(work, "built.png")
subprocess.run([os.path.join(release, "fiohost"), "convert", sample, "-o", built],
               capture_output=True)
check(rc == 0 and open(os.path.join(elsewhere, "out.png"), "rb").read() == open(built, "rb").read(),
      f"installed convert of {sample}: exit {rc} {err!r}, or a picture unlike the build's")

# ---- the manual page: renders, with the commands of the help
page = os.path.join(root, "share", "man", "man1", "fiohost.1.gz")
man = subprocess.run(["man", "-l", page], capture_output=True, text=True,
                     env=dict(env, MANWIDTH="100", MAN_KEEP_FORMATTING="", PAGER="cat"))
check(man.returncode == 0 and "FIOHOST(1)" in man.stdout, f"man -l: exit {man.returncode} "
      f"{man.stderr[:300]}")
section = re.search(r"^COMMANDS\n(.*?)^\S", man.stdout, re.S | re.M)
# Each command's entry starts after a blank line; its usage may wrap.
man_commands = re.findall(r"(?:^|\n\n) {7}([a-z]+)\b", section.group(1)) if section else []
rc, out, _ = installed("--help")
help_commands = re.findall(r"^  ([a-z]+) {2,}", out.decode(), re.M)
check(help_commands and man_commands == help_commands,
      f"commands of the manual page {man_commands} and of the help {help_commands}")
for option in ("--size", "--module", "--layers"):
    check(option in man.stdout, f"the manual page does not name {option}")

# ---- the file type: by the signature alone, and by the names alone
mime = os.path.join(root, "share", "mime")
subprocess.run(["update-mime-database", mime], check=True, capture_output=True)
type_env = dict(env, XDG_DATA_DIRS=f"{os.path.dirname(mime)}:/usr/share",
                XDG_DATA_HOME=os.path.join(work, "no-data-home"))
probes = os.path.join(work, "probes")
os.makedirs(probes)
shutil.copy(sample, os.path.join(probes, "unnamed.data"))
for name in ("named.psp", "named.pspimage"):
    with open(os.path.join(probes, name), "wb") as f:
        f.write(b"\x00\x01 no signature here")
with open(os.path.join(probes, "other.data"), "wb") as f:
    f.write(b"Paint Shop Pro Image Fil\n\x1a\x00\x00\x00\x00\x00 one byte short\n")
expected = {"unnamed.data": "image/x-paintshoppro", "named.psp": "image/x-paintshoppro",
            "named.pspimage": "image/x-paintshoppro"}
for name in sorted(os.listdir(probes)):
    p = subprocess.run(["gio", "info", "-a", "standard::content-type",
                        os.path.join(probes, name)], capture_output=True, text=True, env=type_env)
    m = re.search(r"standard::content-type: (\S+)", p.stdout)
    kind = m.group(1) if m else p.stderr.strip()
    if name in expected:
        check(kind == expected[name], f"file type of {name}: {kind}")
    else:
        check(kind != "image/x-paintshoppro", f"file type of {name} (no PSP signature): {kind}")

# ---- the thumbnailer entry, run as a file manager runs it
entry = dict(re.findall(r"^(\w+)=(.*)$", open(
    os.path.join(root, "share", "thumbnailers", "k32psp.thumbnailer")).read(), re.M))
check("image/x-paintshoppro" in entry.get("MimeType", "").split(";"),
      f"thumbnailer MimeType: {entry.get('MimeType')}")
path_env = dict(env, PATH=os.path.join(root, "bin") + os.pathsep + env.get("PATH", ""))
check(shutil.which(entry.get("TryExec", "?"), path=path_env["PATH"]) == fiohost,
      f"TryExec {entry.get('TryExec')} is not the installed host")


def expand(exec_line, size, source, output):
    """The Exec line's words with its field codes filled in."""
    codes = {"s": str(size), "u": "file://" + urllib.request.pathname2url(source),
             "i": source, "o": output, "%": "%"}
    return [re.sub(r"%(.)", lambda m: codes.get(m.group(1), m.group(0)), w)
            for w in exec_line.split()]


thumbs = os.path.join(work, "thumbnails")
os.makedirs(thumbs)
slowest, worst = (0.0, ""), (0.0, 0.0, "")
for source in psp:
    stem = os.path.basename(source)
    # The candidates the choice is made from: the stored thumbnail and the picture.
    stored = os.path.join(thumbs, stem + ".stored.png")
    picture = os.path.join(thumbs, stem + ".picture.png")
    has_stored = installed("thumbnail", source, stored)[0] == 0
    # At 8 bits, as the thumbnail is made (libpng's simplified reader takes
    # 16-bit samples as linear light).
    has_picture = installed("convert", source, "--depth", "8", "-o", picture)[0] == 0
    stored_px = read_rgba(to_rgba, stored) if has_stored else (0, 0, b"")
    picture_px = read_rgba(to_rgba, picture) if has_picture else None
    for size in (128, 256):
        out = os.path.join(thumbs, f"{stem}.{size}.png")
        t0 = time.monotonic()
        p = subprocess.run(expand(entry["Exec"], size, source, out), capture_output=True,
                           cwd=elsewhere, env=path_env, timeout=60)
        took = time.monotonic() - t0
        slowest = max(slowest, (took, f"{stem} at {size}"))
        what = f"thumbnailer on {stem} at {size}"
        check(took < THUMBNAILER_SECONDS, f"{what}: {took:.1f} s")
        if p.returncode != 0 or not os.path.exists(out):
            check(False, f"{what}: exit {p.returncode} {p.stderr[:300]!r}")
            continue
        w, h, px = read_rgba(to_rgba, out)
        src = stored_px if max(stored_px[:2]) >= size or not picture_px else picture_px
        sw, sh = src[0], src[1]
        longest = max(sw, sh)
        # Aspect kept, the longer side at the size (or the source's own size).
        want = (sw, sh) if longest <= size else tuple(
            max(1, (v * size + longest // 2) // longest) for v in (sw, sh))
        check((w, h) == want, f"{what}: {w} x {h}, not {want[0]} x {want[1]} (from {sw} x {sh})")
        mean, most = picture_distance((w, h, px), src)
        worst = max(worst, (mean, most, f"{stem} at {size}"))
        check(mean <= 3 and most <= 40, f"{what}: differs from its source by {mean:.2f} on "
              f"average, {most:.0f} at most, over 8 x 8 cells")

print(f"install: {len(INSTALLED)} files; thumbnails of {len(psp)} files at 128 and 256; slowest "
      f"{slowest[0]:.2f} s ({slowest[1]}); largest difference from the source: mean "
      f"{worst[0]:.2f}, cell {worst[1]:.0f} ({worst[2]})")
if not failures:
    shutil.rmtree(work)
finish("install e2e: passed")
