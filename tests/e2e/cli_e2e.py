#!/usr/bin/env python3
"""The reference host as a command-line tool: help, version, exit codes,
messages, output names and folders, standard output, convert and show."""
import json
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import check, failures, finish, runner, scratch_folder  # noqa: E402
from png_read import read_png  # noqa: E402

build = sys.argv[1]
host = os.path.join(build, "fiohost")
fx = os.path.join(build, "fixtures")
out = scratch_folder("cli_e2e_")


run = runner(host)


def at(*parts):
    return os.path.join(out, *parts)


# ---- help and version: stdout, exit 0
commands = ["convert", "show", "info", "image", "thumbnail", "layers", "trace", "sheet", "format",
            "leaks"]
for args in (["--help"], ["-h"], ["help"]):
    rc, so, se = run(*args)
    check(rc == 0 and se == "", f"{args}: exit {rc}, stderr {se!r}")
    check(all(f"  {c} " in so for c in commands), f"{args}: commands missing")
    check(so.count("e.g. fiohost") == len(commands), f"{args}: one example per command")
    check(all(f"  {n}  " in so for n in "0123"), f"{args}: exit codes not listed")
rc, so, _ = run("help", "convert")
check(rc == 0 and so.startswith("usage: fiohost [--module PATH] convert FILE|DIR|-..."), so)
# The long help explains the picture chosen, the inputs, the outputs, the
# defaults and the summary.
check(all(h in so for h in ("The picture\n", "image composite", "flattened", "Inputs\n",
                            "PSP signature", "Outputs\n", "a.pspimage.png", "layer-files.json",
                            "Defaults\n", "--smallest", "-j N", "Summary\n", "skipped")),
      f"help convert: {so!r}")
rc, so, _ = run("convert", "--help")
check(rc == 0 and "example: fiohost convert" in so, f"convert --help: {so!r}")
rc, so, _ = run("--version")
lines = so.splitlines()
check(rc == 0 and len(lines) == 2 and lines[0].startswith("fiohost ") and
      lines[1].startswith("module ") and lines[1].endswith(" 1.0.0.0"), f"--version: {so!r}")

# ---- wrong usage: exit 2, the offending word named, nothing on stdout
for args, word in ((["bogus"], "'bogus'"), (["--bogus", "info"], "'--bogus'"),
                   (["help", "bogus"], "'bogus'"), ([], "no command"),
                   (["convert", "x.psp", "--frob"], "'--frob'"),
                   (["convert", "x.psp", "-j", "0"], "-j"),
                   (["convert", "x.psp", "--time-limit", "soon"], "--time-limit"),
                   (["convert", "x.psp", "--time-limit", "-1"], "--time-limit"),
                   (["image", f"{fx}/v3_grey.psp", at("x.jpg")], ".png"),
                   (["thumbnail", f"{fx}/v3_grey.psp", at("x")], ".png"),
                   (["convert", f"{fx}/v3_grey.psp", f"{fx}/v3_grey_lz77.psp", "-o", at("y.png")],
                    "-d OUTDIR"),
                   (["sheet", f"{fx}/v3_grey.psp"], "-o OUT.html"),
                   (["sheet", f"{fx}/v3_grey.psp", "-o", at("s.htm")], ".html"),
                   (["sheet", f"{fx}/v3_grey.psp", "--frob", "-o", at("s.html")], "'--frob'")):
    rc, so, se = run(*args)
    check(rc == 2 and word in se and so == "", f"{args}: exit {rc}, stderr {se!r}")
check(not os.path.exists(at("x.jpg")) and not os.path.exists(at("y.png")), "usage error wrote")

# ---- input and output errors: exit 3, nothing printed as success
for args in (["info", "/nonexistent/a.psp"], ["show", "/nonexistent/a.psp"],
             ["image", "/nonexistent/a.psp", at("a.png")],
             ["image", f"{fx}/v3_grey.psp", f"{fx}/v3_grey.psp/sub/a.png"],
             ["layers", f"{fx}/v3_grey.psp", f"{fx}/v3_grey.psp/sub"],
             ["sheet", "/nonexistent/a.psp", "-o", at("s.html")],
             ["sheet", f"{fx}/v3_grey.psp", "-o", f"{fx}/v3_grey.psp/s.html"],
             ["--module", "/nonexistent.fio", "format"]):
    rc, so, se = run(*args)
    check(rc == 3 and se.startswith("fiohost: ") and so == "",
          f"{args}: exit {rc}, stdout {so!r}, stderr {se!r}")
rc, so, se = run("--module", "/nonexistent.fio", "--version")
check(rc == 3 and "cannot open module /nonexistent.fio" in se, f"--version without module: {se!r}")
# convert says it in its summary, which counts the file as an input/output error.
for args, why in ((["/nonexistent/a.psp", "-o", at("a.png")], "cannot open the file"),
                  ([f"{fx}/v3_grey.psp", "-o", f"{fx}/v3_grey.psp/a.png"], "cannot write")):
    rc, so, se = run("convert", *args)
    check(rc == 3 and so.startswith("error ") and why in so and
          so.endswith("1 file: 0 converted, 0 partial, 0 failed, 1 input/output errors\n"),
          f"convert {args}: exit {rc}, stdout {so!r}")

# ---- the module failed or delivered part: exit 1, what is missing named
rc, _, se = run("info", f"{fx}/not_psp.bin")
check(rc == 1 and "not a PSP file (error 4006)" in se, f"info not_psp: {se!r}")
# The sheet is written all the same, saying why: in the index of the two
# files and on the refused file's page.
rc, so, _ = run("sheet", f"{fx}/v3_grey.psp", f"{fx}/not_psp.bin", "-o", at("two.html"))
def text_of(path):
    return open(path, encoding="utf-8").read() if os.path.exists(path) else ""
index, second = text_of(at("two.html")), text_of(at("two.files", "0002.html"))
check(rc == 1 and "2 files, 1 with something" in so and index.count("<tr>") == 3 and
      'href="two.files/0001.html"' in index and "not a PSP file (error 4006)" in index and
      second.count("<section ") == 1 and "not a PSP file (error 4006)" in second,
      f"sheet with a refused file: exit {rc}, {so!r}")
rc, so, se = run("image", f"{fx}/v4_vector_adjustment.psp", at("none.png"))
check(rc == 1 and "4 layers and no image composite" in se and json.loads(so)["result"] == 0,
      f"image without composite: {se!r}")
cut = at("cut.psp")
with open(f"{fx}/v3_three_layers_rle.psp", "rb") as f:
    data = f.read()
with open(cut, "wb") as f:
    f.write(data[:len(data) - 40])
rc, so, se = run("layers", cut, at("cut"))
check(rc == 1 and "layers: " in se and " of 3 delivered" in se, f"layers of a cut file: {se!r}")

# ---- output folders created; image JSON only after the files, no line layout
rc, so, se = run("image", f"{fx}/v3_three_layers_rle.psp", at("new", "deep", "v3.png"))
doc = json.loads(so)
check(rc == 0 and os.path.exists(at("new", "deep", "v3.png")), f"image into new folder: {rc} {se}")
check(all("bytesPerPixel" not in b for b in doc["bitmaps"]), "image JSON: line layout fields")
check(all(os.path.exists(b["file"]) for b in doc["bitmaps"] if b["file"]), "image JSON files")

# A 1-bit image's 8-bit transparency mask is written a byte per pixel, as the
# layer read delivers it.
run("image", f"{fx}/v4_one_bit.psp", at("one_bit.png"))
run("layers", f"{fx}/v4_one_bit.psp", at("one_bit"))
canvas_mask = read_png(at("one_bit.transparency.png"))
layer_mask = read_png(at("one_bit", "01.transparency.png"))
check(canvas_mask[3] == 0 and canvas_mask[4] == 8 and canvas_mask[:3] == layer_mask[:3] and
      len({p for row in canvas_mask[2] for p in row}) > 2, "1-bit image: mask not 8-bit")
check([p[3] for p in read_png(at("one_bit.png"))[2][0]] == [p[0] for p in canvas_mask[2][0]],
      "1-bit image: alpha is not the mask")

# ---- layers into a reused folder: only its own earlier outputs go
reused = at("reused")
run("layers", f"{fx}/v3_three_layers_rle.psp", reused)
for keep in ("notes.png", "keep.txt", "1a.png"):
    open(os.path.join(reused, keep), "w").close()
rc, _, _ = run("layers", f"{fx}/v3_grey_lz77.psp", reused)
left = sorted(os.listdir(reused))
check(rc == 0 and left == ["01.png", "1a.png", "keep.txt", "layer-records.json", "notes.png"],
      f"reused layers folder: {left}")

# ---- "-" is standard output where one file is written
rc, so, _ = run("image", f"{fx}/v3_grey.psp", "-", binary=True)
check(rc == 0 and so.startswith(b"\x89PNG\r\n\x1a\n") and so.endswith(b"IEND\xaeB`\x82"),
      "image to stdout")
rc, so, se = run("convert", f"{fx}/v3_grey.psp", "-o", "-", binary=True)
check(rc == 0 and so.startswith(b"\x89PNG") and b"converted" in se, "convert to stdout")
rc, _, se = run("layers", f"{fx}/v3_grey.psp", "-")
check(rc == 2, "layers to '-'")

# ---- convert flattens a version 3 file: positions, opacity, visibility, masks
flat = at("flat.png")
rc, so, se = run("convert", f"{fx}/v3_three_layers_rle.psp", "-o", flat, "--layers")
check(rc == 0 and so.startswith("converted "), f"convert v3: {rc} {so!r} {se!r}")
w, h, pic, ctype, _ = read_png(flat)
check((w, h, ctype) == (12, 8, 6), f"convert v3: {w}x{h} colour type {ctype}")
ldir = at("flat.layers")
with open(os.path.join(reused, "layer-records.json")) as f:
    pass
run("layers", f"{fx}/v3_three_layers_rle.psp", at("plain"))
with open(at("plain", "layer-records.json")) as f:
    desc = json.load(f)["layers"]
# Each layer by index and name, and layer-files.json mapping every layer to its file.
check(sorted(os.listdir(ldir)) == ["01-Background.png", "02-Middle.png", "03-Hidden_top.png",
                                   "layer-files.json"], f"--layers: {os.listdir(ldir)}")
with open(os.path.join(ldir, "layer-files.json")) as f:
    mapped = json.load(f)["layers"]
check([(m["index"], m["name"], m["file"], m["opacityPercent"], m["visible"]) for m in mapped] ==
      [(1, "Background", "01-Background.png", 100, True), (2, "Middle", "02-Middle.png", 50, True),
       (3, "Hidden top", "03-Hidden_top.png", 100, False)], f"layer-files.json: {mapped}")
# Each layer PNG: RGBA, colour from NN.png, alpha from its transparency mask
# times its user mask, which lies at its own rectangle (layer 1's at 2, 1 of
# the layer; 0 outside it).
USER_MASK_AT = {1: (2, 1)}
layer_px = {}
for layer, m in zip(desc, mapped):
    n = layer["layerIndex"]
    lw, lh, rgba, ct, _ = read_png(os.path.join(ldir, m["file"]))
    _, _, colour, _, _ = read_png(at("plain", f"{n:02d}.png"))
    tpath = at("plain", f"{n:02d}.transparency.png")
    trans = read_png(tpath)[2] if os.path.exists(tpath) else None
    upath = at("plain", f"{n:02d}.user.png")
    user = read_png(upath) if os.path.exists(upath) else None
    check((user is not None) == (n in USER_MASK_AT), f"layer {n}: user mask")
    check(ct == 6 and (lw, lh) == (layer["width"], layer["height"]), f"layer {n}: {lw}x{lh} {ct}")
    for y in range(lh):
        for x in range(lw):
            a = trans[y][x][0] if trans else 255
            if user:
                ux, uy = x - USER_MASK_AT[n][0], y - USER_MASK_AT[n][1]
                u = user[2][uy][ux][0] if 0 <= ux < user[0] and 0 <= uy < user[1] else 0
                a = (a * u + 127) // 255
            check(rgba[y][x] == colour[y][x][:3] + (a,), f"layer {n} pixel {x},{y}")
    layer_px[n] = rgba
# The flattened picture, composited here independently ("over", straight alpha).
canvas = [[(0.0, 0.0, 0.0, 0.0)] * 12 for _ in range(8)]
for layer in desc:
    e = layer["extra"]
    if e["hidden"]:
        continue
    for y, row in enumerate(layer_px[layer["layerIndex"]]):
        for x, (r, g, b, a) in enumerate(row):
            cx, cy = layer["left"] + x, layer["top"] + y
            if not (0 <= cx < 12 and 0 <= cy < 8):
                continue
            a = a / 255 * e["opacity"] / 255
            cr, cg, cb, ca = canvas[cy][cx]
            below = ca * (1 - a)
            o = a + below
            if o > 0:
                canvas[cy][cx] = tuple((c / 255 * a + d * below) / o for c, d in
                                       zip((r, g, b), (cr, cg, cb))) + (o,)
for y in range(8):
    for x in range(12):
        want = tuple(round(v * 255) for v in canvas[y][x])
        got = pic[y][x]
        check(max(abs(p - q) for p, q in zip(got, want)) <= 1, f"flat {x},{y}: {got} != {want}")
check(any(pic[y][x][3] not in (0, 255) for y in range(8) for x in range(12)),
      "flat: opacity 128 not seen")

# A file with an image composite: the composite, its transparency mask as alpha.
rc, _, _ = run("convert", f"{fx}/v5_composites_palette.psp", "-o", at("comp.png"))
rc2, so, _ = run("image", f"{fx}/v5_composites_palette.psp", at("comp.image.png"))
a, b = read_png(at("comp.png")), read_png(at("comp.image.png"))
check(rc == 0 and a[3] == 6 and a[:3] == b[:3], "convert of a composite with transparency")

# ---- a batch of folders, not on a terminal: nothing but the summary
batch = at("batch")
src = at("src")
os.makedirs(os.path.join(src, "sub"))
shutil.copy(f"{fx}/v3_grey.psp", os.path.join(src, "a.psp"))
shutil.copy(f"{fx}/v5_composites_jpeg24.psp", os.path.join(src, "sub", "b.PSPIMAGE"))
shutil.copy(f"{fx}/not_psp.bin", os.path.join(src, "sub", "c.psp"))
# Files are chosen by their signature, not their names.
shutil.copy(f"{fx}/v3_grey_lz77.psp", os.path.join(src, "sub", "d.backup"))
open(os.path.join(src, "notes.txt"), "w").close()
rc, so, se = run("convert", src, "-d", batch, "-j", "2")
lines = so.splitlines()
check(rc == 0 and se == "", f"batch: exit {rc}, stderr {se!r}")
check(len(lines) == 6 and lines[0].startswith("converted ") and "sub/b.PSPIMAGE" in lines[1] and
      lines[2].startswith("converted ") and ("sub/d.backup -> " +
                                             os.path.join(batch, "sub", "d.png") + " (") in lines[2] and
      lines[3] == f"skipped   {src}/notes.txt: not a PSP file (it looks like an empty file)" and
      lines[4] == f"skipped   {src}/sub/c.psp: not a PSP file", f"batch lines {lines}")
check(lines[-1] == "3 files: 3 converted, 0 partial, 0 failed, 0 input/output errors; "
      "2 other files skipped", lines[-1])
check(sorted(os.listdir(batch)) == ["a.png", "sub"] and
      sorted(os.listdir(os.path.join(batch, "sub"))) == ["b.png", "d.png"], "batch outputs")

# ---- convert IN.psp OUT.png, as people type it (also when OUT.png exists)
run("convert", f"{fx}/v3_grey.psp", "-o", at("typed-ref.png"))
for attempt in range(2):
    rc, so, _ = run("convert", f"{fx}/v3_grey.psp", at("typed.png"))
    check(rc == 0 and so.startswith(f"converted {fx}/v3_grey.psp -> {at('typed.png')} (") and
          read_png(at("typed.png"))[2] == read_png(at("typed-ref.png"))[2],
          f"convert IN OUT.png (run {attempt + 1}): exit {rc}, {so!r}")
check(not os.path.exists(f"{fx}/v3_grey.png"), "convert IN OUT.png wrote beside the input")

# ---- outputs of one run never collide: whole input names, and the summary says so
clash = at("clash")
os.makedirs(clash)
shutil.copy(f"{fx}/v3_grey.psp", os.path.join(clash, "a.psp"))
shutil.copy(f"{fx}/v3_three_layers_rle.psp", os.path.join(clash, "a.pspimage"))
rc, so, _ = run("convert", clash, "-d", at("clash-out"))
lines = so.splitlines()
check(rc == 0 and sorted(os.listdir(at("clash-out"))) == ["a.psp.png", "a.pspimage.png"] and
      all("(renamed: " in line and "is the output of 2 inputs" in line for line in lines[:2]),
      f"colliding outputs: {lines} {os.listdir(at('clash-out'))}")
check(read_png(at("clash-out", "a.pspimage.png"))[:2] == (12, 8) and
      read_png(at("clash-out", "a.psp.png"))[:2] != (12, 8), "colliding outputs swapped")

# ---- standard input: one file read from it, the picture to a file or to stdout
with open(f"{fx}/v3_three_layers_rle.psp", "rb") as f:
    piped = f.read()
rc, so, se = run("convert", "-", "-o", at("piped.png"), stdin=piped)
check(rc == 0 and read_png(at("piped.png"))[2] == pic, f"convert - -o: exit {rc}, {se!r}")
rc, so, se = run("convert", "-", binary=True, stdin=piped)
check(rc == 0 and so.startswith(b"\x89PNG") and b"converted -" in se, f"convert -: exit {rc}, {se!r}")
rc, so, se = run("show", "-", stdin=piped)
check(rc == 0 and so.startswith("(standard input)\n") and "Hidden top" in so, f"show -: {so!r}")
rc, so, se = run("convert", "-", stdin=b"not a psp file at all" * 10)
check(rc == 1 and "not a PSP file" in se, f"convert - of other bytes: exit {rc}, {se!r}")

# ---- a declared canvas the host cannot hold is refused before any read
big = bytearray(piped)
big[50:58] = (40000).to_bytes(4, "little") * 2  # the version 3 attributes' width and height
with open(at("big.psp"), "wb") as f:
    f.write(big)
rc, so, _ = run("convert", at("big.psp"), at("big.png"))
check(rc == 1 and "the canvas (40000 x 40000) is wider than the host's limit" in so and
      not os.path.exists(at("big.png")), f"convert of a 40000 x 40000 canvas: exit {rc}, {so!r}")

# ---- a canvas the host holds but PSD cannot: the format's limit, exit 1, nothing written
wide = bytearray(piped)
wide[50:58] = (30001).to_bytes(4, "little") + (64).to_bytes(4, "little")
with open(at("wide.psp"), "wb") as f:
    f.write(wide)
rc, so, _ = run("convert", at("wide.psp"), at("wide.psd"))
check(rc == 1 and "PSD holds at most 30000 on a side" in so and
      not os.path.exists(at("wide.psd")), f"convert of a 30001 pixels wide canvas to PSD: exit {rc}, {so!r}")

# ---- --smallest: the same pixels, no more bytes
rc, _, _ = run("convert", f"{fx}/v3_three_layers_rle.psp", at("small.png"), "--smallest")
check(rc == 0 and read_png(at("small.png"))[2] == pic and
      os.path.getsize(at("small.png")) <= os.path.getsize(flat), "--smallest")

# ---- show: a readable summary
rc, so, se = run("show", f"{fx}/v5_every_layer_kind.psp")
check(rc in (0, 1) and "  size:" in so and "  palette:      256 entries: #" in so and "vector" in so,
      f"show: {so!r}")
rc, so, _ = run("show", f"{fx}/v3_three_layers_rle.psp")
check(rc == 0 and "Hidden top" in so and "transparency, user" in so and " 50% " in so, so)
# Many files and folders: each file in turn, other files named as skipped.
rc, so, se = run("show", f"{fx}/v3_grey.psp", src)
heads = [line for line in so.splitlines() if line and not line.startswith(" ")]
# (b.PSPIMAGE holds only a composite: its layers come short, exit 1.)
check(rc == 1 and heads == [f"{fx}/v3_grey.psp", f"{src}/a.psp", f"{src}/notes.txt: skipped, "
                            "not a PSP file", f"{src}/sub/b.PSPIMAGE", f"{src}/sub/c.psp: skipped, "
                            "not a PSP file", f"{src}/sub/d.backup"], f"show of many: {heads}")
rc, so, se = run("show", f"{fx}/v3_grey.psp", f"{fx}/not_psp.bin", "/nonexistent/a.psp")
check(rc == 3 and so.startswith(f"{fx}/v3_grey.psp\n") and "not a PSP file" in se and
      "cannot open /nonexistent/a.psp" in se, f"show with bad inputs: exit {rc}, {se!r}")

# ---- the sheet: masks framed on a dark ground, small pictures magnified with
# their true size, a version 3 file's full image named as its first layer
# beside the converted picture, opacity in percent as show gives it
rc, _, _ = run("sheet", f"{fx}/v3_three_layers_rle.psp", "-o", at("v3.html"))
page = open(at("v3.html"), encoding="utf-8").read()
check('<div class="framed"><img data-part="layer-1-transparency"' in page, "sheet: mask not framed")
check('data-part="image" width="96" height="64" data-scale="8"' in page and
      "(12 x 8 pixels, shown 8 times)" in page, "sheet: small image not magnified")
check("full image: the first layer only" in page and 'data-part="converted"' in page,
      "sheet: version 3 full image not labelled, or no converted picture")
check("opacity 50%" in page and not re.search(r"opacity \d+/255", page),
      "sheet: opacity not in percent")

finish("command line end-to-end: all checks passed", most=40)
