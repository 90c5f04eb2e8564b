#!/usr/bin/env python3
"""OpenRaster documents as Krita renders them: Krita, headless, exports the
.ora that convert writes of every layered sample and corpus file as PNG,
and that picture equals the host's own flattening (convert --flatten)
within 2 in every sample, where the host draws every layer and Krita
implements the blend modes as the host does. The exceptions are named
below with why (docs/fiohost.md says the same). Skips with a message when
Krita or xvfb-run is missing."""
import glob
import os
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import check, corpus_folder, finish, scratch_folder  # noqa: E402

build = sys.argv[1]
host = os.path.join(build, "fiohost")
to_rgba = os.path.join(build, "png_to_rgba")
fx = os.path.join(build, "fixtures")

if not shutil.which("krita") or not shutil.which("xvfb-run"):
    print("SKIP: krita or xvfb-run is not installed (scripts/setup.sh installs them)")
    sys.exit(0)

TOLERANCE = 2
# Where Krita's rendering may differ, each with why: file -> (the columns
# left out of the comparison, why).
EXCLUSION = (15, "exclusion: OpenRaster has no composite-op for it, the layer is written as "
                 "normal (and the summary says so), which Krita draws")
EXEMPT = {"v5_blend_modes": EXCLUSION, "v8_48bit_blend_modes": EXCLUSION}

# Layered files: the samples and corpus files of more than one layer, or
# of one layer with a mask, mode or offset.
files = [os.path.join(fx, n) for n in (
    "v3_three_layers_rle.psp", "v5_blend_modes.psp",
    "v5_user_mask_offset.psp", "v5_single_layer_alpha.psp", "v7_groups.psp",
    "v7_floating_selection.psp", "v7_hostile_names.psp", "v8_48bit_blend_modes.psp",
    "v5_every_layer_kind.psp", "v4_vector_adjustment.psp")]
corpus = os.path.join(corpus_folder(), "files")
if os.path.isdir(corpus):
    files += sorted(p for p in glob.glob(os.path.join(corpus, "*.psp"))
                    if not os.path.basename(p).startswith("not-"))
else:
    print(f"note: no corpus at {corpus}; the samples only")

out = scratch_folder("ora_krita_")


def rgba(png):
    p = subprocess.run([to_rgba, png], capture_output=True)
    if p.returncode != 0:
        return None
    head, _, pixels = p.stdout.partition(b"\n")
    w, h = map(int, head.split())
    return w, h, pixels


def prepare(path):
    """The .ora and the host's flattening (8 bits: Krita's PNG is read so).
    Krita (5.1) does not open a document of 16-bit PNG layers (it waits
    without end): files of 16 bits per channel are checked at --depth 8."""
    name = os.path.splitext(os.path.basename(path))[0]
    ora = os.path.join(out, name + ".ora")
    flat = os.path.join(out, name + ".flat.png")
    a = subprocess.run([host, "convert", path, "-o", ora, "--depth", "8"], capture_output=True,
                       text=True)
    b = subprocess.run([host, "convert", path, "-o", flat, "--flatten", "--depth", "8"],
                       capture_output=True, text=True)
    return name, ora, flat, a, b


# Krita's own profile for these runs, kept in the build: instances that
# share a profile wait on each other's locks, and a new profile costs some
# 10 s to build, a known one about 1 s a start.
profile = os.path.join(build, "krita-profile")
krita_env = dict(os.environ, HOME=profile, XDG_CONFIG_HOME=os.path.join(profile, "config"),
                 XDG_DATA_HOME=os.path.join(profile, "data"),
                 XDG_CACHE_HOME=os.path.join(profile, "cache"))


def render(ora):
    """Krita's export of the document, or None. A run that hangs is ended
    with every process it started; one that finds no free display (xvfb-run
    -a races with other runs) is tried again."""
    png = ora[:-4] + ".krita.png"
    for _ in range(3):
        p = subprocess.Popen(["xvfb-run", "-a", "krita", "--export", "--export-filename", png,
                              ora], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             env=krita_env, start_new_session=True)
        try:
            log = p.communicate(timeout=120)[0].decode("utf-8", "replace")
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.communicate()
            return None
        if p.returncode == 0 and os.path.exists(png):
            return png
        if "could not connect to display" not in log:
            return None
    return None


def compare(mine, theirs, skip=()):
    """The largest difference of alpha, and of colour where both are opaque
    enough for 8-bit colour to mean something (alpha 32 and more), but in
    the columns skipped."""
    w, h, a = mine
    w2, h2, b = theirs
    if (w, h) != (w2, h2):
        return None
    worst = 0
    for i in range(0, len(a), 4):
        if (i // 4) % w in skip:
            continue
        da = abs(a[i + 3] - b[i + 3])
        worst = max(worst, da)
        if a[i + 3] >= 32 and b[i + 3] >= 32:
            worst = max(worst, *(abs(a[i + c] - b[i + c]) for c in range(3)))
    return worst


prepared = [prepare(p) for p in files]
todo = []
for name, ora, flat, a, b in prepared:
    check(a.returncode == 0, f"{name}: .ora exit {a.returncode}: {a.stdout}{a.stderr}")
    if a.returncode != 0 or b.returncode != 0:
        # No flattening (a file with no raster layer the host draws): nothing to compare.
        continue
    todo.append((name, ora, flat))

os.makedirs(profile, exist_ok=True)
rendered = [render(ora) for _, ora, _ in todo]

measured = []
for (name, ora, flat), png in zip(todo, rendered):
    if png is None:
        check(False, f"{name}: Krita did not render {ora}")
        continue
    mine, theirs = rgba(flat), rgba(png)
    skip = (EXEMPT[name][0],) if name in EXEMPT else ()
    worst = compare(mine, theirs, skip) if mine and theirs else None
    measured.append(f"{name}: {worst}")
    check(worst is not None and worst <= TOLERANCE,
          f"{name}: Krita's rendering differs from the flattening by {worst}")

print("largest difference per file: " + ", ".join(measured))
finish(f"Krita renders {len(measured)} OpenRaster documents as the host flattens them")
