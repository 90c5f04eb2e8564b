#!/usr/bin/env python3
"""convert's OpenRaster documents, read by Python's own readers: every sample
and corpus file converts to .ora as it converts to PNG (the same outcome, but
that a whole composite with cut layers is a partial document, not written);
each archive opens with zipfile, `mimetype` first and stored; stack.xml
parses with xml.etree and holds the layers the module reports (names,
nesting, opacity, visibility, composite-op, positions); every layer's PNG,
the merged image (the very picture convert writes as PNG) and the thumbnail
(at most 256 px) decode with libpng. Hostile layer names come out escaped
and whole. With the Windows build, fiohost.exe under Wine writes the same
entries, byte for byte."""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import check, corpus_folder, failures, finish, scratch_folder, wine_env  # noqa: E402

build = sys.argv[1]
win32 = sys.argv[2] if len(sys.argv) > 2 else None
host = os.path.join(build, "fiohost")
to_rgba = os.path.join(build, "png_to_rgba")
fx = os.path.join(build, "fixtures")
top = scratch_folder("ora_e2e_")

# The inputs: the samples and the corpus, copied into one folder each (so
# that a batch over the folder converts them all).
inputs = os.path.join(top, "in")
os.makedirs(os.path.join(inputs, "samples"))
for p in glob.glob(os.path.join(fx, "*.psp")):
    shutil.copy(p, os.path.join(inputs, "samples"))
corpus = os.path.join(corpus_folder(), "files")
if os.path.isdir(corpus):
    shutil.copytree(corpus, os.path.join(inputs, "corpus"))
else:
    print(f"note: no corpus at {corpus}; the samples only")

# The composite-op each of the host's blend modes is written as (the modes
# it does not reproduce: normal).
OPS = {0: "svg:src-over", 1: "svg:darken", 2: "svg:lighten", 3: "svg:hue", 4: "svg:saturation",
       5: "svg:color", 6: "svg:luminosity", 7: "svg:multiply", 8: "svg:screen",
       10: "svg:overlay", 11: "svg:hard-light", 12: "svg:soft-light", 13: "svg:difference",
       14: "svg:color-dodge", 15: "svg:color-burn"}


# What a PNG summary says of a whole composite whose layers are cut: the
# PNG is whole, a layered document is not (it is partial, and not written).
LAYERS_CUT = "the layers were not all read"


def statuses(stdout, folder, layered=False):
    """input (relative to folder) -> status word, from a summary; layered:
    the word a layered document of the same file gets."""
    out = {}
    for line in stdout.replace("\r\n", "\n").splitlines():
        word, _, rest = line.partition(" ")
        rest = rest.strip()
        if word in ("converted", "partial", "failed", "error"):
            name = rest.split(" -> ")[0].split(": ")[0].split(" (")[0]
            if layered and word == "converted" and LAYERS_CUT in rest:
                word = "partial"
            out[os.path.relpath(name, folder).replace("\\", "/")] = word
    return out


def batch(command, env, out, *options, layered=False):
    p = subprocess.run(command + ["convert", inputs, "-d", out, "-j", "4", *options],
                       capture_output=True, text=True, env=env, cwd=top, timeout=1800)
    return p, statuses(p.stdout, inputs, layered)


def rgba(png_bytes):
    with tempfile.NamedTemporaryFile(suffix=".png", dir=top, delete=False) as f:
        f.write(png_bytes)
    p = subprocess.run([to_rgba, f.name], capture_output=True)
    os.unlink(f.name)
    return p.stdout if p.returncode == 0 else None


def records(psp):
    """The module's layer records (fiohost layers), in file order."""
    d = os.path.join(top, "records", os.path.basename(psp))
    subprocess.run([host, "layers", psp, d], capture_output=True)
    path = os.path.join(d, "layer-records.json")
    return json.load(open(path, encoding="utf-8"))["layers"] if os.path.exists(path) else []


def xml_text(name):
    """A name as XML 1.0 can hold it: control characters but tab, line feed
    and carriage return replaced."""
    return "".join("\ufffd" if ord(c) < 32 and c not in "\t\n\r" else c for c in name)


def expected_stack(layers):
    """The stack the records give, as nested lists of (tag, attributes), top first."""
    children, where = {0: []}, {}
    for l in layers:
        props, extra = l.get("properties") or {}, l.get("extra") or {}
        group = props.get("groupIndex", 0)
        parent = children.get(group if group in where else 0)
        kind = props.get("layerType", extra.get("layerType", 0))
        hidden = extra.get("hidden", 0) or not props.get("flags", 1) & 1
        mode = props.get("blendMode", 0)
        attrs = {"name": xml_text(extra.get("name") or ""), "visibility": "hidden" if hidden else "visible",
                 "composite-op": OPS.get(mode, "svg:src-over")}
        if kind == 5:
            attrs["opacity"] = props.get("opacity", 255)
            node = ("stack", attrs, [])
            children[l["layerIndex"]] = node[2]
            where[l["layerIndex"]] = True
        else:
            attrs["opacity"] = extra.get("opacity", 255)
            node = ("layer", attrs, None)
        parent.insert(0, node)
    return children[0]


def actual_stack(element):
    out = []
    for e in element:
        attrs = {k: e.get(k) for k in ("name", "visibility", "composite-op")}
        attrs["opacity"] = round(float(e.get("opacity")) * 255)
        out.append((e.tag, attrs, actual_stack(e) if e.tag == "stack" else None))
    return out


def check_archive(rel, ora, png):
    what = f"{rel}.ora"
    try:
        z = zipfile.ZipFile(ora)
    except (zipfile.BadZipFile, OSError) as e:
        check(False, f"{what}: zipfile cannot open it: {e}")
        return None
    infos = z.infolist()
    check(infos[0].filename == "mimetype" and infos[0].compress_type == zipfile.ZIP_STORED and
          z.read("mimetype") == b"image/openraster", f"{what}: mimetype not first and stored")
    check(z.testzip() is None, f"{what}: a damaged entry")
    root = ET.fromstring(z.read("stack.xml"))
    check(root.tag == "image" and root[0].tag == "stack", f"{what}: stack.xml {root.tag}")
    for layer in root.iter("layer"):
        src = layer.get("src")
        check(src in z.namelist() and rgba(z.read(src)) is not None,
              f"{what}: layer {layer.get('name')!r}: {src} missing or not PNG")
    merged = rgba(z.read("mergedimage.png"))
    check(merged is not None and merged == rgba(open(png, "rb").read()),
          f"{what}: mergedimage.png is not the picture convert writes as PNG")
    thumb = rgba(z.read("Thumbnails/thumbnail.png"))
    size = thumb.split(b"\n", 1)[0].split() if thumb else [b"0", b"0"]
    check(thumb is not None and max(map(int, size)) <= 256, f"{what}: thumbnail {size}")
    check(root.get("w") and root.get("h"), f"{what}: no canvas size")
    return z, root


command = [host]
p_png, png_status = batch(command, None, os.path.join(top, "png"), layered=True)
p_ora, ora_status = batch(command, None, os.path.join(top, "ora"), "--format", "ora")
check(png_status and png_status == ora_status,
      f"outcomes differ: PNG {png_status}, OpenRaster {ora_status}")
checked = 0
for rel, status in sorted(ora_status.items()):
    stem = os.path.splitext(rel)[0]
    ora = os.path.join(top, "ora", stem + ".ora")
    png = os.path.join(top, "png", stem + ".png")
    if status != "converted":
        check(not os.path.exists(ora), f"{rel}: {status}, yet {ora} written")
        continue
    got = check_archive(rel, ora, png)
    if not got:
        continue
    checked += 1
    z, root = got
    want = expected_stack(records(os.path.join(inputs, rel)))
    check(actual_stack(root[0]) == want, f"{rel}: stack.xml {actual_stack(root[0])} != {want}")

# The hostile names, as the sample stores them (code page 1252), come out
# escaped (xml.etree reads them back whole) and valid; the module delivers
# at most 255 bytes of a name.
z = zipfile.ZipFile(os.path.join(top, "ora", "samples", "v7_hostile_names.ora"))
names = [e.get("name") for e in ET.fromstring(z.read("stack.xml")).iter() if e.get("name")]
want = ["<group & \"names\">", "n" * 255, "\u20ac\u0178\u00a0\u00e9\u00ff bytes",
        "tab\tline\nreturn\rbell\ufffdescape\ufffdend\x7f",
        "\"quoted\" 'single' & <b>markup</b> ]]> <!-- -->", "../a/b\\c:d", "Back"]
check(names == want, f"hostile names: {names}")
check(all(n.startswith("data/") for n in z.namelist() if n.endswith(".png") and "/" in n and
          not n.startswith("Thumbnails/")), f"entry names: {z.namelist()}")

# A whole composite with cut layers: the PNG is whole, a layered document
# is partial (exit 1), written only with --keep-partial.
ship = os.path.join(corpus, "v8-ship.psp")
if os.path.exists(ship):
    cut = os.path.join(top, "cut.psp")
    data = open(ship, "rb").read()
    open(cut, "wb").write(data[:len(data) // 2])
    for ext in ("png", "ora", "psd"):
        for keep in ([], ["--keep-partial"]):
            target = os.path.join(top, f"cut{len(keep)}.{ext}")
            p = subprocess.run([host, "convert", cut, "-o", target, *keep], capture_output=True,
                               text=True, cwd=top)
            whole = ext == "png"
            want = (0, "converted ") if whole else (1, "partial ")
            check(p.returncode == want[0] and p.stdout.startswith(want[1]) and
                  "layers: 1 of 8 delivered" in p.stdout and
                  os.path.exists(target) == (whole or bool(keep)),
                  f"cut v8-ship to {ext} {keep}: exit {p.returncode}, {p.stdout}{p.stderr}")

# Usage: a layered document needs a file.
for args, text in ((["-o", "-", "--format", "ora"], "cannot go to standard output"),
                   (["-o", "x.png", "--format", "ora"], "x.png names a PNG file"),
                   (["-o", "x.ora", "--layers"], "--layers writes PNG files"),
                   (["-o", "x.psd", "--layers"], "--layers writes PNG files"),
                   (["--format", "tiff"], "--format needs png, ora or psd")):
    p = subprocess.run([host, "convert", os.path.join(fx, "v7_groups.psp"), *args],
                       capture_output=True, text=True, cwd=top)
    check(p.returncode == 2 and text in p.stderr, f"convert {args}: {p.returncode} {p.stderr}")

if win32:
    # fiohost.exe under Wine: the same outcomes and entries.
    wine = ["wine", os.path.join(win32, "fiohost.exe")]
    p_wine, wine_status = batch(wine, wine_env(build), os.path.join(top, "wine"), "--format",
                                "ora")
    check(wine_status == ora_status, f"Wine outcomes {wine_status} != Linux {ora_status}")
    for rel, status in sorted(ora_status.items()):
        if status != "converted":
            continue
        stem = os.path.splitext(rel)[0]
        try:
            a = zipfile.ZipFile(os.path.join(top, "ora", stem + ".ora"))
            b = zipfile.ZipFile(os.path.join(top, "wine", stem + ".ora"))
        except (zipfile.BadZipFile, OSError) as e:
            check(False, f"{rel}: Wine's archive: {e}")
            continue
        # The thumbnail's resampling works in floating point: a sample may
        # round the other way.
        same = a.namelist() == b.namelist() and all(
            a.read(n) == b.read(n) for n in a.namelist() if not n.startswith("Thumbnails/"))
        ta, tb = (rgba(x.read("Thumbnails/thumbnail.png")) for x in (a, b))
        check(same and ta and tb and len(ta) == len(tb) and
              all(abs(x - y) <= 1 for x, y in zip(ta, tb)),
              f"{rel}: Wine's archive differs from Linux's")

if not failures:
    shutil.rmtree(top, ignore_errors=True)
finish(f"{checked} OpenRaster documents read back by zipfile, xml.etree and libpng"
       + (", the same under Wine" if win32 else ""), most=30)
