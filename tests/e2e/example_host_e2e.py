#!/usr/bin/env python3
"""The example host in C on every sample: the bitmaps it writes hold exactly
the lines the reference host receives (its trace with every line's bytes),
for the full image and for every layer, and the layer and composite
properties it prints (kFioAction 27) are those the reference host writes in
layer-records.json. With a second argument, the Windows build of both hosts under
Wine as well."""
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import corpus_folder, failures, finish, wine_env  # noqa: E402

linux = sys.argv[1]
win32 = sys.argv[2] if len(sys.argv) > 2 else None
fixtures = os.path.join(linux, "fixtures")
env = wine_env(linux)

LINE = re.compile(r"^line row=(\d+) .*?planeKind=0x([0-9a-f]{8}) .*?bytes=([0-9a-f]*)$")
BEGIN = re.compile(r"^event=1 .*?layerIndex=(-?\d+) ")
LAYER_LINE = re.compile(r"^event=2 .*? row=(\d+) .*?planeKind=0x([0-9a-f]{8}) .*?bytes=([0-9a-f]*)$")


def run(build, *args):
    if build == "wine":
        cmd = ["wine", os.path.join(win32, args[0] + ".exe"), *args[1:]]
    else:
        cmd = [os.path.join(linux, args[0]), *args[1:]]
    p = subprocess.run(cmd, capture_output=True, env=env, timeout=120)
    return p.returncode, p.stdout.decode("latin-1").replace("\r\n", "\n")


def expected(build, sample):
    """{file name: [row bytes]} as the example host names its bitmaps."""
    out, prefix, current, key = {}, "image", None, None
    for kind in ("image", "layers"):
        _, trace = run(build, "fiohost", "trace", sample, kind, "--bytes")
        prefix = "image"
        for text in trace.splitlines():
            m = BEGIN.match(text)
            if m:
                prefix = "layer-%02d" % int(m.group(1))
                current = None
                continue
            m = LINE.match(text) or LAYER_LINE.match(text)
            if not m:
                continue
            row, plane, data = int(m.group(1)), m.group(2), bytes.fromhex(m.group(3))
            name = f"{prefix}-{plane}.pgm"
            if row == 0 or current is None or key != name or len(data) != len(current[0]):
                current = []
                key = name
                if data:
                    out[name] = current
            current.append(data)
    return out


def expected_properties(build, sample):
    """The example host's property lines, from the reference host's layer-records.json."""
    with tempfile.TemporaryDirectory() as d:
        run(build, "fiohost", "layers", sample, d)
        path = os.path.join(d, "layer-records.json")
        if not os.path.exists(path):
            return None
        with open(path) as f:
            doc = json.load(f)
    lines = []
    for layer in doc["layers"]:
        p = layer["properties"]
        if p is None:
            continue
        lines.append(
            f"properties layer {layer['layerIndex']} type {p['layerType']} blend {p['blendMode']} "
            f"opacity {p['opacity']} flags {p['flags']} protected {p['transparencyProtected']} "
            f"link {p['linkGroup']} maskLinked {p['maskLinked']} maskDisabled {p['maskDisabled']} "
            f"invert {p['invertMaskOnBlend']} ranges {p['blendRangesSet']}/{p['blendRangeCount']} "
            f"image {p['imageLeft']},{p['imageTop']} {p['imageWidth']}x{p['imageHeight']} "
            f"mask {p['maskLeft']},{p['maskTop']} {p['maskWidth']}x{p['maskHeight']} "
            f"saved {p['savedMaskLeft']},{p['savedMaskTop']} "
            f"{p['savedMaskWidth']}x{p['savedMaskHeight']} group {p['groupIndex']} "
            f"holds {p['groupLayerCount']} linked {p['groupLinked']}")
    for c in doc["composites"]:
        lines.append(
            f"properties composite {c['compositeIndex']} type {c['compositeType']} "
            f"{c['width']}x{c['height']} depth {c['bitDepth']} compression {c['compression']} "
            f"image {c['isImage']} thumbnail {c['isThumbnail']}")
    lines.append(f"properties {doc['propertiesResult']}")
    return lines


def written(folder):
    out = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            blob = f.read()
        magic, size, maxval, pixels = blob.split(b"\n", 3)
        width, height = map(int, size.split())
        out[name] = [pixels[i * width:(i + 1) * width] for i in range(height)]
    return out


corpus = os.path.join(corpus_folder(), "files")
samples = [os.path.join(fixtures, f) for f in sorted(os.listdir(fixtures)) if f.endswith(".psp")]
# The real files too, on Linux (under Wine the samples are enough).
real = [os.path.join(corpus, f) for f in sorted(os.listdir(corpus)) if f.endswith(".psp")] \
    if os.path.isdir(corpus) else []
builds = ["linux"] + (["wine"] if win32 else [])
def check_sample(job):
    """(problems, bitmaps compared) of one sample on one build."""
    build, sample = job
    module = os.path.join(win32 if build == "wine" else linux, "K32PSP.fio")
    name = os.path.basename(sample)
    with tempfile.TemporaryDirectory() as out:
        rc, text = run(build, "minimal_host", module, sample, out)
        if rc == 1 and run(build, "fiohost", "info", sample)[0] == 1 and not os.listdir(out):
            return [], 0  # refused by the module, as the reference host sees too
        if rc != 0:
            return [f"{build} {name}: exit {rc}"], 0
        problems = []
        if not re.search(r"^image -?\d+, layers -?\d+, \d+ bitmaps written$", text, re.M):
            problems.append(f"{build} {name}: no summary line in {text!r}")
        props = [line for line in text.splitlines() if line.startswith("properties ")]
        want_props = expected_properties(build, sample)
        if want_props is not None and props != want_props:
            problems.append(f"{build} {name}: properties {props} != {want_props}")
        got, want = written(out), expected(build, sample)
        if sorted(got) != sorted(want):
            return problems + [f"{build} {name}: bitmaps {sorted(got)}, expected {sorted(want)}"], 0
        for f in want:
            if got[f] != want[f]:
                problems.append(f"{build} {name}: {f} differs from the reference host's")
        return problems, len(want)


jobs = [(build, sample) for build in builds
        for sample in samples + (real if build == "linux" else [])]
checked = 0
# Wine starts slowly: the samples run side by side.
with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
    for problems, count in pool.map(check_sample, jobs):
        failures += problems
        checked += count
for build in builds:
    module = os.path.join(win32 if build == "wine" else linux, "K32PSP.fio")
    # A file the module refuses: exit 1 and nothing written.
    with tempfile.TemporaryDirectory() as out:
        rc, _ = run(build, "minimal_host", module, os.path.join(fixtures, "not_psp.bin"), out)
        if rc != 1 or os.listdir(out):
            failures.append(f"{build} not_psp.bin: exit {rc}, files {os.listdir(out)}")

finish(f"example host: {len(samples)} samples on {', '.join(builds)}, {len(real)} real files on "
       f"Linux, {checked} bitmaps identical")
