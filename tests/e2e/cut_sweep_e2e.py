#!/usr/bin/env python3
"""`convert` on cut copies of the real files of ../shared/corpus (when
present) and of the samples: each file cut at 20, 50 and 90 % of its length
and inside every layer, composite and channel block (found by their block
magic). A cut
converted with exit 0 gives the uncut file's picture from the source its
summary names; a partial or failed cut exits 1 and names what is missing;
a partial picture is written only with --keep-partial. With a Windows build
folder as second argument, the files of WINE_FILES alone, and fiohost.exe
under Wine gives the same outcome and picture on each of their cuts (every
file's cuts would take too long under Wine, up to a few seconds a run on a
busy machine; K32PSP_WINE_ALL=1 runs them all)."""
import hashlib
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import check, corpus_folder, finish, runner, scratch_folder, wine_env  # noqa: E402

build = sys.argv[1]
win32 = sys.argv[2] if len(sys.argv) > 2 else None
corpus = corpus_folder()
files_dir = os.path.join(corpus, "files")
if not os.path.isdir(files_dir):
    print(f"no real files in {corpus}: the samples alone")
    if win32:
        sys.exit(0)
run = runner(os.path.join(build, "fiohost"))
to_rgba = os.path.join(build, "png_to_rgba")
out = scratch_folder("cut_sweep_")

LAYER, CHANNEL, COMPOSITE_V3_OR_IMAGE, JPEG = 4, 5, 9, 18
# Files whose cuts Wine runs too: every version, both composites (JPEG and
# channels), both layer banks, groups, empty and vector layers.
WINE_FILES = {"v3-four-layers.psp", "v5-sphere.psp", "v7-empty-saved-rect.psp",
              "v7-group-mask.psp", "v8-adjustment-group.psp", "v10-tiny.psp"}
# K32PSP_WINE_ALL=1: every real file under Wine (half an hour on a busy machine).
if os.environ.get("K32PSP_WINE_ALL"):
    WINE_FILES = set(os.listdir(files_dir)) if os.path.isdir(files_dir) else set()


def blocks(data):
    """(offset, id, end) of every block header, found by its magic."""
    major = struct.unpack_from("<H", data, 32)[0] if len(data) >= 34 else 0
    head = 14 if major == 3 else 10
    found, at = [], data.find(b"~BK\x00")
    while at >= 0:
        if at + head <= len(data):
            length = struct.unpack_from("<I", data, at + head - 4)[0]
            found.append((at, struct.unpack_from("<H", data, at + 4)[0],
                          min(len(data), at + head + length)))
        at = data.find(b"~BK\x00", at + 1)
    return found


def cut_points(data):
    """Where to cut: 20, 50, 90 %, inside each layer block's head and the
    middle of every layer, composite and channel block."""
    points = {len(data) * p // 100 for p in (20, 50, 90)}
    found = blocks(data)
    for i, (at, kind, end) in enumerate(found):
        if kind not in (LAYER, CHANNEL, COMPOSITE_V3_OR_IMAGE, JPEG):
            continue
        points.add((at + end) // 2)
        if kind == LAYER:
            following = found[i + 1][0] if i + 1 < len(found) else end
            points.add(min(at + 24, (at + following) // 2))
    return sorted(p for p in points if 0 < p < len(data))


def picture(png):
    """The picture's RGBA as a digest, read back by libpng."""
    p = subprocess.run([to_rgba, png], capture_output=True)
    return hashlib.sha256(p.stdout).hexdigest() if p.returncode == 0 else None


def summary_of(text):
    """(status word, source kind, rest) of a one-file summary's first line."""
    line = text.splitlines()[0] if text else ""
    word = line.split(" ", 1)[0]
    source = ""
    if " -> " in line:
        source = "flatten" if "(flattened " in line else "composite"
    return word, source, line


def convert(runner_, path, png, *options):
    if os.path.exists(png):
        os.remove(png)
    rc, stdout, stderr = runner_("convert", path, "-o", png, *options)
    word, source, line = summary_of(stdout)
    return rc, word, source, line or stderr.strip()


# The real files, then the samples (among them files whose layers come
# before the composite, which a cut leaves whole while it cuts the composite).
fixtures = os.path.join(build, "fixtures")
real = sorted(os.listdir(files_dir)) if os.path.isdir(files_dir) else []
inputs = [(n, os.path.join(files_dir, n)) for n in real]
if not win32:
    inputs += [(n, os.path.join(fixtures, n)) for n in sorted(os.listdir(fixtures))]
outcomes = {}  # (name, cut) -> (rc, word, source, picture)
cuts_made = 0
flattened_past_cut_composite = 0
for name, path in inputs:
    data = open(path, "rb").read()
    if not data.startswith(b"Paint Shop Pro Image File") or (win32 and name not in WINE_FILES):
        continue
    whole = {}
    for source, option in (("composite", "--composite"), ("flatten", "--flatten")):
        png = os.path.join(out, "whole.png")
        rc, word, got, line = convert(run, path, png, option)
        if rc == 0 and got == source:
            whole[source] = picture(png)
    points = cut_points(data)
    check(len(points) >= 8 or path.startswith(fixtures), f"{name}: only {len(points)} cut points")
    for cut in points:
        cuts_made += 1
        cut_path = os.path.join(out, "cut.psp")
        with open(cut_path, "wb") as f:
            f.write(data[:cut])
        png = os.path.join(out, "cut.png")
        rc, word, source, line = convert(run, cut_path, png)
        at = f"{name} cut at {cut}"
        got = picture(png) if os.path.exists(png) else None
        outcomes[(name, cut)] = (rc, word, source, got)
        if rc == 0:
            check(word == "converted" and got is not None, f"{at}: exit 0 without a picture: {line}")
            check(source in whole and got == whole[source],
                  f"{at}: exit 0 with a picture unlike the whole file's {source}: {line}")
            flattened_past_cut_composite += "the composite is cut" in line
            continue
        check(rc == 1 and word in ("partial", "failed"), f"{at}: exit {rc}: {line}")
        check(": " in line and line.split(": ", 1)[1].strip() != "",
              f"{at}: says nothing of what is missing: {line}")
        if word == "partial":
            check(got is None and "--keep-partial" in line,
                  f"{at}: a partial picture written unasked, or --keep-partial not named: {line}")
            rc2, word2, _, line2 = convert(run, cut_path, png, "--keep-partial")
            check(rc2 == 1 and word2 == "partial" and os.path.exists(png),
                  f"{at}: --keep-partial writes no partial picture: {line2}")

# A layer whose channels fail is not whole, though the bank reads on and
# ends with 1: the first channel block of the first layer made unknown.
if not win32:
    data = bytearray(open(os.path.join(fixtures, "v7_layers_before_composite.psp"), "rb").read())
    found = blocks(bytes(data))
    data[next(at for at, kind, _ in found if kind == CHANNEL) + 4] = 99
    bad = os.path.join(out, "bad_channel.psp")
    with open(bad, "wb") as f:
        f.write(data)
    png = os.path.join(out, "bad.png")
    for options, want_rc, word in (((), 0, "converted"), (("--flatten",), 1, "partial")):
        rc, got_word, _, line = convert(run, bad, png, *options)
        check(rc == want_rc and got_word == word and "layer 1 (raster) ended early" in line,
              f"a failed layer channel {options}: exit {rc}: {line}")

if win32:
    wine = os.path.join(win32, "fiohost.exe")
    env = wine_env(build)

    def wine_run(*args):
        p = subprocess.run(["wine", wine, *args], capture_output=True, text=True, env=env)
        return p.returncode, p.stdout.replace("\r\n", "\n"), p.stderr

    compared = 0
    for (name, cut), want in sorted(outcomes.items()):
        if name not in WINE_FILES:
            continue
        data = open(dict(inputs)[name], "rb").read()
        cut_path = os.path.join(out, "wcut.psp")
        with open(cut_path, "wb") as f:
            f.write(data[:cut])
        png = os.path.join(out, "wcut.png")
        rc, word, source, line = convert(wine_run, cut_path, png)
        got = picture(png) if os.path.exists(png) else None
        compared += 1
        check((rc, word, source, got) == want,
              f"{name} cut at {cut}: Wine gives {(rc, word, source)}, Linux {want[:3]}: {line}")
    print(f"{compared} cuts compared under Wine")
else:
    check(flattened_past_cut_composite > 0, "no cut composite gave way to whole layers")

finish(f"{cuts_made} cuts of the real files and samples: every exit 0 is the whole picture of its source, "
       f"every other exit 1 names what is missing", most=40)
