#!/usr/bin/env python3
"""The host's flattening and its choice of picture on the samples: each
blend mode against values computed by hand, a user mask at its own
rectangle, groups with their own opacity and visibility, and which picture
`convert` writes (with --composite and --flatten) and says it wrote."""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import check, finish, scratch_folder  # noqa: E402
from png_read import read_png  # noqa: E402

build = sys.argv[1]
host = os.path.join(build, "fiohost")
fx = os.path.join(build, "fixtures")
out = scratch_folder("flatten_")


def convert(name, *options):
    png = os.path.join(out, name + "".join(options) + ".png")
    p = subprocess.run([host, "convert", os.path.join(fx, name + ".psp"), "-o", png, *options],
                       capture_output=True, text=True)
    check(p.returncode == 0, f"{name} {options}: exit {p.returncode} {p.stderr.strip()}")
    reason = p.stdout.splitlines()[0].rsplit(" (", 1)[-1].rstrip(")") if p.stdout else ""
    return (read_png(png) if os.path.exists(png) else None), reason


def near(got, want, tolerance=1):
    return len(got) == len(want) and all(abs(a - b) <= tolerance for a, b in zip(got, want))


# ---- every blend mode: backdrop b, source s, both opaque (rows 0 and 1);
# s at coverage 128 over b (row 2): 128/255 of the blend over b; s over a
# transparent backdrop (row 3): s itself. Computed by hand from the modes'
# formulas (luminance 0.3 R + 0.59 G + 0.11 B), rounded.
B1, S1, B2, S2 = (200, 100, 50), (100, 150, 250), (60, 180, 220), (230, 40, 120)
MODES = [
    ("normal", (100, 150, 250), (230, 40, 120), (150, 125, 150)),
    ("darken", (100, 100, 50), (60, 40, 120), (150, 100, 50)),
    ("lighten", (200, 150, 250), (230, 180, 220), (200, 125, 150)),
    ("hue", (78, 129, 228), (253, 93, 160), (139, 114, 140)),
    ("saturation", (200, 100, 50), (43, 186, 233), (200, 100, 50)),
    ("colour", (79, 129, 228), (255, 92, 161), (139, 114, 140)),
    ("luminosity", (222, 122, 72), (17, 137, 177), (211, 111, 61)),
    ("multiply", (78, 59, 49), (54, 28, 104), (139, 79, 50)),
    ("screen", (222, 191, 251), (236, 192, 236), (211, 146, 151)),
    ("overlay", (188, 118, 98), (108, 129, 218), (194, 109, 74)),
    ("hard light", (157, 127, 247), (217, 56, 207), (178, 114, 149)),
    ("soft light", (191, 111, 111), (111, 144, 218), (195, 105, 80)),
    ("difference", (100, 50, 200), (170, 140, 100), (150, 75, 125)),
    ("dodge", (255, 243, 255), (255, 213, 255), (228, 172, 153)),
    ("burn", (115, 0, 46), (39, 0, 181), (157, 50, 48)),
    ("exclusion", (143, 132, 202), (182, 164, 133), (171, 116, 126)),
]
pic, reason = convert("v5_blend_modes")
check(reason == "flattened 17 layers; the file has no image composite", f"blend modes: {reason}")
if pic:
    rows = pic[2]
    for x, (mode, opaque1, opaque2, half) in enumerate(MODES):
        for y, want in enumerate((opaque1, opaque2, half, S1)):
            check(near(rows[y][x], want + (255,)), f"{mode} row {y}: {rows[y][x]} != {want}")

# ---- a user mask at its own rectangle: blue below, a red layer 6 x 4 at
# (1, 1) whose mask covers (3, 2) to (5, 4) with columns 255, 128, 0 (0
# outside it); a green layer whose mask is disabled.
pic, _ = convert("v5_user_mask_offset")
BLUE, RED, HALF, GREEN = (0, 0, 255, 255), (255, 0, 0, 255), (128, 0, 127, 255), (0, 255, 0, 255)
want = [[BLUE] * 8 for _ in range(5)] + [[GREEN] * 8]
for y in (2, 3, 4):
    want[y][3], want[y][4] = RED, HALF
check(pic and pic[2] == want, f"user mask: {pic and pic[2]}")

# ---- groups: "Half" (opacity 128) holds red at 0-1 and green at 1, so the
# group is flattened first (green over red), then half over blue; "Hidden"
# hides the white layer in it.
pic, _ = convert("v7_groups")
check(pic and pic[2] == [[(128, 0, 127, 255), (0, 128, 127, 255), BLUE, BLUE]],
      f"groups: {pic and pic[2]}")

# ---- the choice of picture, and the forced sources.
# A composite without the transparency the layers have is written, and said so.
TRADE_OFF = ("; the composite stores no transparency, though the layers have some; --flatten "
             "keeps it but draws only what the host can")
CASES = [
    ("v5_jpeg_composite_over_layers", (), "flattened 1 layer; the composite is JPEG", True),
    ("v5_jpeg_composite_over_layers", ("--composite",), "the composite; --composite", False),
    ("v5_opaque_composite_over_layers", (), "flattened 1 layer; the composite has no transparency",
     True),
    ("v5_opaque_composite_over_layers", ("--composite",), "the composite; --composite", False),
    ("v5_composite_vector_and_dissolve", (), "the JPEG composite; layer 1 uses the dissolve mode" + TRADE_OFF, False),
    ("v5_composite_vector_and_dissolve", ("--flatten",), "flattened 1 layer; --flatten", True),
    # A file without layers is not flattened into nothing.
    ("v5_jpeg_composite_no_layers", (), "the composite; the file has no layers", False),
    ("v5_composite_blend_ranges", (), "the composite; layer 1 blends within blend ranges" + TRADE_OFF,
     False),
]
for name, options, want_reason, flattened in CASES:
    pic, reason = convert(name, *options)
    check(reason == want_reason, f"{name} {options}: {reason!r}")
    if pic:
        # The layer's left column is clear, so only the flattening has transparency there.
        check((pic[2][1][1][3] == 0) == flattened, f"{name} {options}: alpha {pic[2][1][1]}")
    show = subprocess.run([host, "show", os.path.join(fx, name + ".psp")], capture_output=True,
                          text=True).stdout
    if not options:
        check(f"  convert:      {want_reason}\n" in show, f"{name}: show says {show!r}")
# ---- empty raster layers (a stored rectangle of no pixel, with channels of
# no data or without channels, in both banks) contribute nothing: the
# picture is the one other layer's.
for name, why in (("v3_empty_layers", "the file has no image composite"),
                  ("v7_empty_layers", "the composite has no transparency")):
    pic, reason = convert(name, "--layers")
    check(reason == f"flattened 1 layer, 2 empty; {why}", f"{name}: {reason!r}")
    base = read_png(os.path.join(out, name + "--layers.layers", "02-Base.png"))
    check(pic is not None and [[p if p[3] else (0, 0, 0, 0) for p in row] for row in base[2]] ==
          pic[2], f"{name}: the picture is not the base layer's")
p = subprocess.run([host, "convert", os.path.join(fx, "v7_groups.psp"), "--composite",
                    "--flatten", "-o", os.path.join(out, "x.png")], capture_output=True, text=True)
check(p.returncode == 2 and "not both" in p.stderr, f"both sources: {p.returncode} {p.stderr!r}")

# ---- the flattening made while the layers are read (each layer's rows
# freed once painted) is the one made from a capture of every layer, which
# --layers keeps: groups, masks, positions, palettes (one that arrives in the
# layer bank), 48-bit, cut files, the choice of picture.
def picture(name, *options):
    """The picture and the summary's reason for it, whatever the exit code
    (--layers also reports what the layer read missed)."""
    png = os.path.join(out, "same_" + name + "".join(options) + ".png")
    p = subprocess.run([host, "convert", os.path.join(fx, name + ".psp"), "-o", png, *options],
                       capture_output=True, text=True)
    reason = re.search(r" -> .*? \((.*?)\)(:|$)", p.stdout.splitlines()[0] if p.stdout else "")
    return (read_png(png) if os.path.exists(png) else None), reason and reason.group(1)


for psp in sorted(f for f in os.listdir(fx) if f.endswith(".psp")):
    name = psp[:-4]
    for options in ((), ("--flatten",)):
        streamed = picture(name, *options, "--keep-partial")
        captured = picture(name, *options, "--layers", "--keep-partial")
        check(streamed == captured, f"{name} {options}: streamed ({streamed[1]}) != captured "
              f"({captured[1]})")

finish("flattening and choice of picture: all checks passed")
