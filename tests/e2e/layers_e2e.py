#!/usr/bin/env python3
"""The reference host's pixel reads on the generated samples (and on the real
files of ../shared/corpus when it is there): `image`, `layers`, `trace` and
the leak check after every read."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import check, corpus_folder, finish, runner, scratch_folder  # noqa: E402
from png_read import read_png  # noqa: E402

build = os.path.abspath(sys.argv[1])
host = os.path.join(build, "fiohost")
fixtures = os.path.join(build, "fixtures")
corpus = corpus_folder()
out = scratch_folder("k32psp-layers-")


run = runner(host, cwd=build)


def pattern(x, y, seed):
    """The fixture writer's plane pattern (8-bit planes)."""
    return (x * 7 + y * 13 + seed * 29 + (x ^ y)) & 255


# ---- nothing is left alive after info and every read, on every sample
with open(os.path.join(fixtures, "INDEX")) as f:
    names = [line.split()[0] for line in f if line.strip()]
for name in names:
    rc, stdout, err = run("leaks", os.path.join("fixtures", name))
    check(rc == 0, f"leaks {name}: exit {rc} {stdout.strip()} {err.strip()}")

# ---- usage
rc, _, err = run("trace")
check(rc == 2 and "usage: fiohost trace" in err, f"trace usage: {rc} {err!r}")
for args in (["image", "x"], ["layers", "x"], ["trace", "x", "nothing"],
             ["layers", "fixtures/v4_palette4.psp", out, "--select", "two"]):
    rc, _, _ = run(*args)
    check(rc == 2, f"{args}: exit {rc}, want 2")

# ---- a version 3 full image: the first layer with its masks
img = os.path.join(out, "v3.png")
rc, stdout, err = run("image", "fixtures/v3_three_layers_rle.psp", img)
check(rc == 0, f"image v3: exit {rc} {err}")
w, h, rows, ctype, _ = read_png(img)
check((w, h, ctype) == (12, 8, 6), f"image v3: {w}x{h} colour type {ctype}")
check(rows[3][4] == (pattern(4, 3, 2), pattern(4, 3, 3), pattern(4, 3, 4), pattern(4, 3, 2)),
      f"image v3 pixel {rows[3][4]}")
_, _, user, _, _ = read_png(os.path.join(out, "v3.user.png"))
# The user mask lies on its own rectangle (2, 1, 6, 4); the rest is 0.
check(user[1][2][0] == pattern(0, 0, 3) and user[0][0][0] == 0, "image v3: user mask placement")
check(os.path.exists(os.path.join(out, "v3.transparency.png")), "image v3: transparency file")

# ---- layers of a version 3 file, and the selector
d = os.path.join(out, "v3layers")
rc, _, err = run("layers", "fixtures/v3_three_layers_rle.psp", d)
check(rc == 0, f"layers v3: exit {rc} {err}")
doc = json.load(open(os.path.join(d, "layer-records.json")))
layers = doc["layers"]
check([l["layerIndex"] for l in layers] == [1, 2, 3], f"layers v3: {layers}")
check([l["extra"]["name"] for l in layers] == ["Background", "Middle", "Hidden top"], "names")
check([l["extra"]["hidden"] for l in layers] == [0, 0, 1], "hidden")
check(layers[0]["extra"]["maskPresent"] == 2 and layers[1]["extra"]["opacity"] == 128, "fields")
check((layers[2]["left"], layers[2]["top"], layers[2]["width"]) == (-2, -1, 6), "rectangle")
check(all(l["extra"]["producerVersion"] == 5 and l["ended"] for l in layers), "version, ended")
check(doc["maskCount"] == 2, f"maskCount {doc['maskCount']}")
w, h, rows, ctype, _ = read_png(os.path.join(d, "02.png"))
check((w, h, ctype) == (5, 4, 2) and rows[1][2][:3] == (pattern(2, 1, 5), pattern(2, 1, 6),
                                                        pattern(2, 1, 7)), "layers v3: 02.png")
w, h, *_ = read_png(os.path.join(d, "01.user.png"))
check((w, h) == (6, 4), "layers v3: the user mask at its own size")
d2 = os.path.join(out, "v3select")
rc, _, _ = run("layers", "fixtures/v3_three_layers_rle.psp", d2, "--select", "2")
doc = json.load(open(os.path.join(d2, "layer-records.json")))
check(rc == 0 and [l["layerIndex"] for l in doc["layers"]] == [2], "layers --select 2")

# ---- every kind of layer of version 5
d = os.path.join(out, "v5layers")
rc, _, err = run("layers", "fixtures/v5_every_layer_kind.psp", d)
check(rc == 0, f"layers v5: exit {rc} {err}")
layers = json.load(open(os.path.join(d, "layer-records.json")))["layers"]
check([l["extra"]["layerType"] for l in layers] == [1, 3, 4, 2, 1], "layer types")
check([l["extra"]["hasRaster"] for l in layers] == [1, 0, 0, 1, 1], "hasRaster")
check([len(l["bitmaps"]) for l in layers] == [3, 0, 0, 2, 1], "bitmaps")
check(layers[3]["imageType"] == 4, "a floating selection is announced at the file's depth")
w, h, rows, ctype, _ = read_png(os.path.join(d, "04.png"))
check((w, h, ctype) == (3, 3, 6) and rows[1][2][3] == pattern(2, 1, 9),
      f"04.png (floating selection): {w}x{h} colour type {ctype}")
check(layers[4]["extra"]["name"] == "W" * 255, "a long name keeps 255 bytes")
w, h, rows, ctype, _ = read_png(os.path.join(d, "05.png"))
check((w, h, ctype) == (3, 3, 3), f"05.png: {w}x{h} colour type {ctype}")

# ---- a single-layer file of version 5: the layer is the full image
img = os.path.join(out, "alpha.png")
rc, _, err = run("image", "fixtures/v5_single_layer_alpha.psp", img)
w, h, rows, ctype, _ = read_png(img)
check(rc == 0 and (w, h, ctype) == (7, 5, 6) and rows[2][3][3] == pattern(3, 2, 4),
      f"image v5 single layer: {rc} {ctype} {err}")
# Several layers and no composite: nothing is read, result 0.
rc, stdout, _ = run("image", "fixtures/v4_vector_adjustment.psp", os.path.join(out, "none.png"))
check(rc == 1 and json.loads(stdout)["result"] == 0, "image of several layers without composite")

# ---- composite transparency channels come as masks: RGBA images
for kind, w0, h0, start, step in (("image", 6, 4, 5, 10), ("thumbnail", 3, 2, 100, 20)):
    img = os.path.join(out, f"alpha-{kind}.png")
    rc, _, err = run(kind, "fixtures/v8_composite_alpha.psp", img)
    w, h, rows, ctype, _ = read_png(img)
    check(rc == 0 and (w, h, ctype) == (w0, h0, 6), f"{kind} with alpha: {rc} {w}x{h} {ctype} {err}")
    check([rows[y][x][3] for y in range(h) for x in range(w)] ==
          [(start + i * step) & 255 for i in range(w * h)], f"{kind} with alpha: alpha")
    check(os.path.exists(os.path.join(out, f"alpha-{kind}.transparency.png")),
          f"{kind} with alpha: transparency file")

# ---- a 1-bit image whose layer has an 8-bit transparency mask
img = os.path.join(out, "onebit.png")
rc, _, err = run("image", "fixtures/v4_one_bit.psp", img)
w, h, rows, ctype, depth = read_png(img)
want = [[pattern(x, y, 9) for x in range(33)] for y in range(4)]
check(rc == 0 and (w, h) == (33, 4), f"image 1 bit: {rc} {w}x{h} {err}")
check([[p[3] for p in r] for r in rows] == want, "image 1 bit: alpha")
w, h, rows, ctype, depth = read_png(os.path.join(out, "onebit.transparency.png"))
check((w, h, ctype, depth) == (33, 4, 0, 8), f"1-bit transparency: {w}x{h} {ctype} {depth}")
check([[p[0] for p in r] for r in rows] == want, "1-bit transparency: mask bytes")

# ---- traces name every field and end with the result
rc, stdout, _ = run("trace", "fixtures/v4_palette4.psp", "layers", "--bytes")
lines = stdout.splitlines()
check(rc == 0 and lines[-1] == "result 1", f"trace: {lines[-1:]}")
check('name="Sixteen"' in lines[0] and "hasRaster=1" in lines[0], f"trace begin: {lines[0]}")
check("bytesPerPixel=0 bytesPerLine=5" in lines[1] and "bytes=" in lines[1], lines[1])

# ---- the real files: every layer announced in order, each raster layer equal to reader A's
if os.path.isdir(corpus):
    files = os.path.join(corpus, "files")
    for name in sorted(os.listdir(files)):
        stem = name[:-4]
        ref = os.path.join(corpus, "reference", stem + ".gimp")
        if not os.path.isdir(ref):
            continue
        d = os.path.join(out, "corpus", stem)
        os.makedirs(d, exist_ok=True)
        rc, _, err = run("layers", os.path.join(files, name), d)
        check(rc == 0, f"{stem}: layers exit {rc} {err.strip()}")
        doc = json.load(open(os.path.join(d, "layer-records.json")))
        layers = doc["layers"]
        check(doc["result"] == 1, f"{stem}: layers result {doc['result']}")
        check([l["layerIndex"] for l in layers] == list(range(1, len(layers) + 1)),
              f"{stem}: layers announced out of order")
        with open(os.path.join(ref, "layers.tsv")) as f:
            tsv = [line.rstrip("\n").split("\t") for line in f][1:]
        check(len(layers) == len(tsv), f"{stem}: {len(layers)} layers, reader A {len(tsv)}")
        for i, layer in enumerate(layers):
            image = [b for b in layer["bitmaps"] if b["planeKind"] == 7]
            if layer["extra"]["hasRaster"] != 1:
                continue
            n = len(tsv) - 1 - i  # reader A lists from the top
            if not image and (tsv[n][7], tsv[n][8]) == ("1", "1"):
                continue  # a layer without channels: reader A shows a placeholder
            check(len(image) == 1, f"{stem} layer {i + 1}: {len(image)} image bitmaps")
            if len(image) != 1:
                continue
            ours = read_png(image[0]["file"])
            theirs = read_png(os.path.join(ref, f"layer_{n:03d}.png"))
            check(ours[:2] == theirs[:2] and
                  (layer["left"], layer["top"]) == (int(tsv[n][5]), int(tsv[n][6])),
                  f"{stem} layer {i + 1}: size or place")
            if ours[:2] != theirs[:2]:
                continue
            differ = sum(1 for y in range(ours[1]) for x in range(ours[0])
                         if ours[2][y][x][3] != theirs[2][y][x][3] or
                         (theirs[2][y][x][3] > 0 and ours[2][y][x][:3] != theirs[2][y][x][:3]))
            check(differ == 0, f"{stem} layer {i + 1}: {differ} pixels differ from reader A")
else:
    print("layers end-to-end: ../shared/corpus not found, real files skipped")

finish("layers end-to-end: all checks passed")
