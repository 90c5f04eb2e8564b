#!/usr/bin/env python3
"""The depth and resolution of the PNG files the reference host writes, read
back with libpng (png_probe): every PNG of every corpus file and sample
carries the file's resolution; files of 16 bits per channel give 16-bit RGBA
PNGs whose samples equal the module's 16-bit lines (the composite and the
raster layers exactly, the flattening within 1 of an independent one, the
drawn vector layers drawn at 16 bits), and --depth 8 gives their nearest
8-bit values."""
import glob
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import check, corpus_folder, finish, runner, scratch_folder  # noqa: E402

build = sys.argv[1]
host = os.path.join(build, "fiohost")
probe_tool = os.path.join(build, "png_probe")
out = scratch_folder("depth_")
run = runner(host)


def probe(path, rows=False):
    """(width, height, bit depth, colour type, pHYs (x, y, unit) or None, row bytes)."""
    p = subprocess.run([probe_tool, path] + (["--rows"] if rows else []), capture_output=True)
    if p.returncode != 0:
        return None
    head, _, data = p.stdout.partition(b"\n")
    w, h, depth, ctype, phys = head.decode().split()
    phys = None if phys == "none" else tuple(int(v) for v in phys.split(","))
    return int(w), int(h), int(depth), int(ctype), phys, data


def samples16(data):
    """Big-endian 16-bit samples of PNG rows."""
    return [data[i] << 8 | data[i + 1] for i in range(0, len(data), 2)]


def little16(hexbytes):
    data = bytes.fromhex(hexbytes)
    return [data[i] | data[i + 1] << 8 for i in range(0, len(data) - 1, 2)]


def traced_bitmaps(path, kind):
    """The module's 16-bit lines of one read: {(layerIndex, planeKind): {row: samples}}
    (layerIndex 0 for an image read), and the depth request's answer."""
    rc, text, _ = run("trace", path, kind, "--bytes", "--depth", "16")
    bitmaps, layer, answer = {}, 0, None
    for line in text.splitlines():
        fields = dict(f.split("=", 1) for f in line.split() if "=" in f)
        if line.startswith("sampleDepth 16 result"):
            answer = int(line.split()[-1])
        elif " begin " in line:
            layer = int(fields["layerIndex"])
        elif "planeKind" in fields and "bytes" in fields:
            rows = bitmaps.setdefault((layer, int(fields["planeKind"], 16)), {})
            rows[int(fields["row"])] = little16(fields["bytes"])
    return bitmaps, answer


def expected_ppm(info):
    x = info["image"]["xResolution"]
    return (x + 127) // 254 if x > 0 else None


def check_resolution(name, pngs, ppm):
    for png in pngs:
        p = probe(png)
        if p is None:
            check(False, f"{name}: {os.path.basename(png)} does not read with libpng")
            continue
        want = (ppm, ppm, 1) if ppm else None
        check(p[4] == want, f"{name}: {os.path.relpath(png, out)} pHYs {p[4]}, want {want}")


def every_png(path, stem):
    """Runs every command that writes PNG files on the file; their paths."""
    base = os.path.join(out, stem)
    run("convert", path, "-o", base + ".png", "--layers")
    run("convert", path, "-o", base + ".d8.png", "--depth", "8")
    run("image", path, base + ".image.png")
    run("thumbnail", path, base + ".thumbnail.png")
    run("layers", path, base + ".raw")
    return sorted(glob.glob(base + ".*png") + glob.glob(base + ".layers/*.png") +
                  glob.glob(base + ".raw/*.png"))


def check_wide(name, path, stem, layers):
    """A file of 16 bits per channel: the PNGs against the module's 16-bit lines."""
    base = os.path.join(out, stem)
    image, answer = traced_bitmaps(path, "image")
    check(answer == 1, f"{name}: the 16-bit request answered {answer}")
    colour = image.get((0, 7), {})
    mask = image.get((0, 0x80000000))
    if colour:
        check_composite(name, path, base, colour, mask)
    check_layers(name, path, base, layers)


def check_composite(name, path, base, colour, mask):
    """The composite's PNG at 16 and at 8 bits against the module's lines."""
    composite = base + ".composite.png"
    run("convert", path, "-o", composite, "--composite")
    w, h, depth, ctype, _, data = probe(composite, rows=True)
    check((depth, ctype) == (16, 6), f"{name}: composite depth {depth}, colour type {ctype}")
    got = samples16(data)
    want = []
    for y in range(h):
        for x in range(w):
            want += colour[y][3 * x:3 * x + 3] + [mask[y][x] if mask else 65535]
    check(got == want, f"{name}: the composite's samples differ from the module's 16-bit lines")
    # --depth 8: the nearest 8-bit value of each sample.
    composite8 = base + ".composite8.png"
    run("convert", path, "-o", composite8, "--composite", "--depth", "8")
    _, _, depth8, _, _, data8 = probe(composite8, rows=True)
    check(depth8 == 8, f"{name}: --depth 8 wrote {depth8} bits")
    check(list(data8) == [(v * 255 + 32767) // 65535 for v in want],
          f"{name}: the 8-bit composite is not the 16-bit one narrowed")


def check_layers(name, path, base, layers):
    """Each raster layer with pixels: its PNG equals its 16-bit lines."""
    traced, _ = traced_bitmaps(path, "layers")
    for layer in layers:
        if not layer["file"] or layer.get("drawn"):  # drawn vector layers have no lines
            continue
        index = layer["index"]
        rgb = traced.get((index, 7), {})
        alpha = traced.get((index, 0x80000000))
        w, h, depth, ctype, _, data = probe(os.path.join(base + ".layers", layer["file"]), True)
        check((depth, ctype) == (16, 6), f"{name}: layer {index} depth {depth}")
        want = []
        for y in range(h):
            for x in range(w):
                want += rgb[y][3 * x:3 * x + 3] + [alpha[y][x] if alpha else 65535]
        check(samples16(data) == want, f"{name}: layer {index}'s samples differ from its lines")


def check_drawn(name, path, base, layers):
    """Each drawn vector layer of a 16-bit file: drawn at 16 bits (its PNG of
    16 bits, samples between the 8-bit steps where shapes' edges overlap),
    and at --depth 8 within 1 of it narrowed. A note of what was seen."""
    drawn = [l for l in layers if l["file"] and l.get("drawn")]
    if not drawn:
        return None
    narrow_base = base + ".d8layers.png"
    run("convert", path, "-o", narrow_base, "--layers", "--depth", "8")
    between, worst = 0, 0
    for layer in drawn:
        index = layer["index"]
        _, _, depth, ctype, _, data = probe(os.path.join(base + ".layers", layer["file"]), True)
        check((depth, ctype) == (16, 6), f"{name}: drawn layer {index} of {depth} bits")
        wide = samples16(data)
        _, _, depth8, _, _, data8 = probe(os.path.join(base + ".d8layers.layers", layer["file"]), True)
        check(depth8 == 8, f"{name}: drawn layer {index} at --depth 8 of {depth8} bits")
        narrow = list(data8)
        check(len(wide) == len(narrow), f"{name}: drawn layer {index} differs in size at 8 bits")
        # Colour where the layer paints (alpha above 0), alpha everywhere.
        worst = max([worst] + [abs((v * 255 + 32767) // 65535 - n)
                               for i, (v, n) in enumerate(zip(wide, narrow))
                               if i % 4 == 3 or narrow[i - i % 4 + 3] > 0])
        between += sum(1 for i, v in enumerate(wide) if v % 257 and wide[i - i % 4 + 3])
    check(worst <= 1, f"{name}: drawn layers at 16 bits differ from those at 8 by {worst}")
    return (f"{name}: {len(drawn)} drawn vector layers at 16 bits, {between} samples between "
            f"the 8-bit steps, within {worst} of the 8-bit drawing")


def over16(canvas, layer_rgba, left, top, width, height, cw, ch):
    """Straight-alpha "over" at 16 bits, in floating point."""
    for y in range(height):
        cy = top + y
        if cy < 0 or cy >= ch:
            continue
        for x in range(width):
            cx = left + x
            if cx < 0 or cx >= cw:
                continue
            s = layer_rgba[(y * width + x) * 4:(y * width + x) * 4 + 4]
            d = canvas[(cy * cw + cx) * 4:(cy * cw + cx) * 4 + 4]
            sa, da = s[3] / 65535, d[3] / 65535
            oa = sa + da * (1 - sa)
            px = [0, 0, 0, 0]
            if oa > 0:
                for c in range(3):
                    px[c] = (s[c] * sa + d[c] * da * (1 - sa)) / oa
            px[3] = oa * 65535
            canvas[(cy * cw + cx) * 4:(cy * cw + cx) * 4 + 4] = px


def check_flattening(name, path, stem, raw_layers):
    """The 16-bit flattening against an "over" of the 16-bit layer PNGs, for
    files whose visible layers are raster, normal, opaque as a layer."""
    base = os.path.join(out, stem)
    if not any(not l["extra"]["hidden"] and l["extra"]["hasRaster"] for l in raw_layers):
        return f"{name}: not compared (no visible raster layer)"
    flat = base + ".flat.png"
    # The raster layers: the independent flattening draws no vector layer.
    run("convert", path, "-o", flat, "--flatten", "--raster-only")
    w, h, depth, _, _, data = probe(flat, rows=True)
    check(depth == 16, f"{name}: flattening of {depth} bits")
    canvas = [0.0] * (w * h * 4)
    with open(os.path.join(base + ".layers", "layer-files.json")) as f:
        written = {l["index"]: l for l in json.load(f)["layers"]}
    for layer in raw_layers:
        e = layer["extra"]
        if e["hidden"] or not e["hasRaster"]:
            continue
        mode = (layer.get("properties") or {}).get("blendMode", 0)
        if e["opacity"] != 255 or mode != 0:
            return (f"{name}: not compared here (layer {layer['layerIndex']}: opacity "
                    f"{e['opacity']}, mode {mode})")
        mine = written[layer["layerIndex"]]
        lw, lh, _, _, _, ldata = probe(os.path.join(base + ".layers", mine["file"]), rows=True)
        over16(canvas, samples16(ldata), mine["left"], mine["top"], lw, lh, w, h)
    ours = samples16(data)
    diff = 0
    for i in range(0, len(ours), 4):
        a = canvas[i + 3]
        # Colour where either is visible; premultiplied by the larger alpha.
        weight = max(a, ours[i + 3]) / 65535
        diff = max(diff, abs(ours[i + 3] - round(a)),
                   *(abs(ours[i + c] - canvas[i + c]) * weight for c in range(3)))
    check(diff <= 1, f"{name}: 16-bit flattening differs from an independent one by {diff:.2f}")
    return f"{name}: 16-bit flattening within {diff:.2f} of an independent one"


inputs = []
corpus_files = os.path.join(corpus_folder(), "files")
if os.path.isdir(corpus_files):
    inputs += sorted(os.path.join(corpus_files, n) for n in os.listdir(corpus_files))
else:
    print(f"no real files in {corpus_folder()}: the samples only")
inputs += sorted(glob.glob(os.path.join(build, "fixtures", "*.psp")))

wide_files, notes = [], []
for path in inputs:
    name = os.path.basename(path)
    rc, text, _ = run("info", path)
    if rc != 0:
        continue
    info = json.loads(text)["fileData"]
    stem = ("corpus-" if path.startswith(corpus_files) else "sample-") + name[:-4]
    pngs = every_png(path, stem)
    check_resolution(name, pngs, expected_ppm(info))
    depth = probe(os.path.join(out, stem + ".png"))
    if info["pspBitDepth"] != 48:
        check(depth is None or depth[2] == 8, f"{name}: a {depth and depth[2]}-bit picture")
        continue
    wide_files.append(name)
    check(depth is not None and depth[2:4] == (16, 6), f"{name}: convert wrote {depth}")
    layers_json = os.path.join(out, stem + ".layers", "layer-files.json")
    layers = json.load(open(layers_json))["layers"] if os.path.exists(layers_json) else []
    check_wide(name, path, stem, layers)
    drawn_note = check_drawn(name, path, os.path.join(out, stem), layers)
    if drawn_note:
        notes.append(drawn_note)
    raw = json.load(open(os.path.join(out, stem + ".raw", "layer-records.json")))["layers"]
    notes.append(check_flattening(name, path, stem, raw))

# Every blend mode at 16 bits: the 16-bit flattening of layers whose samples
# are v * 257 is within 1 (at 8 bits) of the 8-bit flattening of the same
# layers at 8 bits.
modes16 = os.path.join(out, "sample-v8_48bit_blend_modes.flat16.png")
modes8 = os.path.join(out, "sample-v5_blend_modes.flat8.png")
run("convert", os.path.join(build, "fixtures", "v8_48bit_blend_modes.psp"), "-o", modes16,
    "--flatten")
run("convert", os.path.join(build, "fixtures", "v5_blend_modes.psp"), "-o", modes8, "--flatten")
p16, p8 = probe(modes16, rows=True), probe(modes8, rows=True)
check(p16[2] == 16 and p8[2] == 8, f"blend modes: depths {p16[2]} and {p8[2]}")
wide, narrow = samples16(p16[5]), list(p8[5])
check(len(wide) == len(narrow), "blend modes: the pictures differ in size")
# Colour where the 8-bit picture shows it (alpha above 0), alpha everywhere.
mode_diff = max((abs((v * 255 + 32767) // 65535 - n) for i, (v, n) in enumerate(zip(wide, narrow))
                 if i % 4 == 3 or narrow[i - i % 4 + 3] > 0), default=99)
check(mode_diff <= 1, f"blend modes: 16-bit flattening differs from the 8-bit one by {mode_diff}")
notes.append(f"every blend mode: 16-bit flattening within {mode_diff} of the 8-bit one at 8 bits")

# A file of 8 bits per channel refuses the request and reads as before.
sample = os.path.join(build, "fixtures", "v8_composite_alpha.psp")
_, answer = traced_bitmaps(sample, "image")
check(answer == 0, f"v8_composite_alpha.psp: the 16-bit request answered {answer}")
rc, plain, _ = run("trace", sample, "image")
rc, asked, _ = run("trace", sample, "image", "--depth", "16")
check(asked.split("\n", 1)[1] == plain, "v8_composite_alpha.psp: lines change with --depth 16")
rc, _, err = run("convert", sample, "-o", os.path.join(out, "x.png"), "--depth", "12")
check(rc == 2 and "--depth needs 8 or 16" in err, f"--depth 12: exit {rc}, {err.strip()}")

print("\n".join(notes))
check(len(wide_files) >= 4, f"files of 16 bits per channel: only {wide_files}")
finish(f"depth and resolution: all checks passed ({len(inputs)} files, 16 bits: {wide_files})")
