#!/usr/bin/env python3
"""The PNG files convert writes, read by other programs' readers: every
picture of the real files and of the samples, at the default settings and
with --smallest (pictures of several bands of rows among them, 16-bit ones
too), decoded by libpng (png_probe) and by Pillow, which must agree sample
for sample. Pillow is Debian's python3-pil, run with /usr/bin/python3 (the
python3 on PATH may be another); without it that half is skipped."""
import glob
import hashlib
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import check, corpus_folder, finish, runner, scratch_folder  # noqa: E402

build = sys.argv[1]
run = runner(os.path.join(build, "fiohost"))
probe_tool = os.path.join(build, "png_probe")
out = scratch_folder("png_readers_")

# Opens each PNG named on standard input with Pillow, decodes it whole and
# prints one JSON line: its size, mode and the digest of its 8-bit samples
# (Pillow keeps the high byte of 16-bit ones).
PILLOW = r"""
import hashlib, json, sys
from PIL import Image
for path in sys.stdin.read().split("\0"):
    if not path:
        continue
    try:
        with Image.open(path) as im:
            im.load()
            print(json.dumps({"path": path, "size": im.size, "mode": im.mode,
                              "sha": hashlib.sha256(im.tobytes()).hexdigest()}))
    except Exception as e:
        print(json.dumps({"path": path, "error": str(e)}))
"""


def libpng_samples(path):
    """(width, height, bit depth, colour type, the rows' 8-bit samples) as
    libpng reads them (the high byte of 16-bit samples), or None."""
    p = subprocess.run([probe_tool, path, "--rows"], capture_output=True)
    if p.returncode != 0:
        return None
    head, _, rows = p.stdout.partition(b"\n")
    w, h, depth, ctype, _ = head.decode().split()
    if depth == "16":
        rows = rows[0::2]
    return int(w), int(h), int(depth), int(ctype), rows


# The pictures: the real files and the samples, each way.
inputs = []
corpus = os.path.join(corpus_folder(), "files")
if os.path.isdir(corpus):
    inputs.append(("corpus", corpus))
else:
    print(f"no real files at {corpus}: the samples only")
inputs.append(("samples", os.path.join(build, "fixtures")))
pngs = []
for name, folder in inputs:
    for how, flags in (("default", []), ("smallest", ["--smallest"])):
        dest = os.path.join(out, name, how) + "/"
        rc, _, err = run("convert", folder, "-d", dest, *flags)
        check(rc in (0, 1), f"convert {name} {how}: exit {rc}: {err[-300:]}")
        found = sorted(glob.glob(os.path.join(dest, "**", "*.png"), recursive=True))
        check(found, f"convert {name} {how}: no PNG written")
        pngs += found

decoded = {}
for png in pngs:
    d = libpng_samples(png)
    check(d is not None, f"{os.path.relpath(png, out)}: libpng cannot read it")
    if d:
        decoded[png] = d
multi_band = sum(1 for d in decoded.values() if len(d[4]) > (1 << 20))
check(multi_band > 0, "no picture large enough for several bands of rows")

pillow = "/usr/bin/python3"
has_pillow = os.path.exists(pillow) and subprocess.run(
    [pillow, "-c", "import PIL"], capture_output=True).returncode == 0
if has_pillow:
    p = subprocess.run([pillow, "-c", PILLOW], input="\0".join(pngs), capture_output=True,
                       text=True)
    seen = {}
    for line in p.stdout.splitlines():
        r = json.loads(line)
        seen[r["path"]] = r
    for png in pngs:
        name = os.path.relpath(png, out)
        r = seen.get(png)
        if r is None or "error" in r:
            check(False, f"{name}: Pillow cannot read it: {r and r.get('error')} {p.stderr[-300:]}")
            continue
        d = decoded.get(png)
        if not d:
            continue
        check(tuple(r["size"]) == (d[0], d[1]), f"{name}: Pillow size {r['size']}, libpng {d[:2]}")
        if d[3] == 6 and r["mode"] == "RGBA":
            check(r["sha"] == hashlib.sha256(d[4]).hexdigest(),
                  f"{name}: Pillow's samples differ from libpng's")
        else:
            check(False, f"{name}: colour type {d[3]}, Pillow mode {r['mode']}: not RGBA")
else:
    print("Pillow is not installed for /usr/bin/python3 (scripts/setup.sh installs "
          "python3-pil): libpng only")

finish(f"PNG readers: {len(pngs)} PNG files read by libpng"
       f"{' and Pillow' if has_pillow else ''} alike, {multi_band} of several bands")
