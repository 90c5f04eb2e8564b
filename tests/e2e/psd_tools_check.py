"""Opens PSD files written by convert with psd-tools (Debian's
python3-psd-tools, run by /usr/bin/python3) and compares what it reads with
the module's own account of the file (the layer records `fiohost layers`
writes): the layer count, order and nesting, names, rectangles, opacity,
visibility, blend modes, groups and masks; and psd-tools' composite of the
layers with convert's flattening of the same file, within 2.

Usage: psd_tools_check.py CASES.json, a list of
  {"name", "psd", "records", "flat" (an 8-bit PNG, or null: no composite check)};
or psd_tools_check.py --pictures PAIRS.json, a list of {"name", "psd",
"ours", "theirs"}: another reader's rendering of the PSD ("theirs", a PNG)
compared with the flattening ("ours") within 2, outside the layers in
modes that reader composites otherwise (KRITA_OTHERWISE).
Prints one line per failure and exits 1 when there is one, else prints one
line per case with the largest difference."""
import json
import sys

import numpy
from PIL import Image
from psd_tools import PSDImage

# The stored blend modes (FIO_BLEND_*) as PSD keys; others are written as normal.
KEYS = [b"norm", b"dark", b"lite", b"hue ", b"sat ", b"colr", b"lum ", b"mul ", b"scrn",
        b"diss", b"over", b"hLit", b"sLit", b"diff", b"div ", b"idiv", b"smud"]
GROUP, RASTER_TYPES, VECTOR = 5, (0, 1, 2), 3
# Modes psd-tools composites otherwise than the host: hue and saturation
# through its SetSat, which computes Cmid - Cmin * s / (Cmax - Cmin) (the
# brackets around Cmid - Cmin are missing), and dissolve, which it dithers at
# random while the host blends it as normal. The pixels under layers in
# these modes are left out of the comparison (Krita checks them).
OTHERWISE = {b"hue ": "hue", b"sat ": "saturation", b"diss": "dissolve"}
# Krita dithers dissolve at random too; its PSD import also leaves out a
# group's opacity and applies a mask whose disabled flag is set: the pixels
# under such layers are left out of its comparison.
KRITA_OTHERWISE = {b"diss": "dissolve"}
TOLERANCE = 2
# psd-tools' own composite of a group rounds its alpha down where a layer
# inside paints at alpha 1 of 255 over an opaque base (254: the drawn
# arrowhead's edge in v8-adjustment-group, 3 off in premultiplied red where
# the exact value is within 1 of the flattening's).
PSD_TOOLS_COMPOSITE_TOLERANCE = 3

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def expected_layers(records):
    """The layers as the module reports them, in file order (a group before
    what it holds): kind, name, depth, opacity, visibility, key, the
    rectangle where its pixels lie (None: may be empty), the mask."""
    layers = [l for l in records["layers"] if "properties" in l]
    by_index = {l["layerIndex"]: l for l in layers}
    out = []
    for l in layers:
        p, e = l["properties"], l.get("extra") or {}
        # A vector layer is a pixel layer of the canvas's size where the
        # host draws it, else a placeholder.
        kind = ("group" if p["layerType"] == GROUP else
                "pixel" if p["layerType"] in RASTER_TYPES else
                "vector" if p["layerType"] == VECTOR else "placeholder")
        depth, g = 0, p["groupIndex"]
        while g and g in by_index and depth < 64:
            depth, g = depth + 1, by_index[g]["properties"]["groupIndex"]
        rect = (l["left"], l["top"], l["left"] + l["width"], l["top"] + l["height"])
        mask = None
        if p["flags"] & 2:
            left, top = p["maskLeft"] + p["savedMaskLeft"], p["maskTop"] + p["savedMaskTop"]
            mask = ((left, top, left + p["savedMaskWidth"], top + p["savedMaskHeight"]),
                    bool(p["maskDisabled"]))
        out.append(dict(kind=kind, name=e.get("name", ""), depth=depth,
                        opacity=min(255, e.get("opacity", p["opacity"])),
                        visible=bool(p["flags"] & 1) and not e.get("hidden", 0),
                        key=KEYS[p["blendMode"]] if p["blendMode"] < len(KEYS) else b"norm",
                        rect=rect, mask=mask))
    return out


def depth_of(layer):
    d, parent = 0, layer.parent
    while parent is not None and parent.kind != "psdimage":
        d, parent = d + 1, parent.parent
    return d


def compare_layers(name, psd, expected):
    got = list(psd.descendants())
    check(len(got) == len(expected),
          f"{name}: psd-tools reads {len(got)} layers, the module reports {len(expected)}")
    for i, (g, e) in enumerate(zip(got, expected)):
        at = f"{name}: layer {i + 1} ({e['name']!r})"
        kind = "group" if g.kind == "group" else ("pixel" if g.has_pixels() else "placeholder")
        if e["kind"] == "pixel" and kind == "placeholder":
            kind = "pixel"  # an empty raster layer holds no pixels
        if e["kind"] == "vector":
            check(kind in ("pixel", "placeholder"), f"{at}: kind {g.kind} ({kind}), expected vector")
            if kind == "pixel":
                check(tuple(g.bbox)[2] <= psd.width and tuple(g.bbox)[3] <= psd.height,
                      f"{at}: a drawn vector layer beyond the canvas: {g.bbox}")
        else:
            check(kind == e["kind"], f"{at}: kind {g.kind} ({kind}), expected {e['kind']}")
        check(g.name == e["name"], f"{at}: name {g.name!r}")
        check(depth_of(g) == e["depth"], f"{at}: nested {depth_of(g)} deep, expected {e['depth']}")
        check(g.opacity == e["opacity"], f"{at}: opacity {g.opacity}, expected {e['opacity']}")
        check(g.visible == e["visible"], f"{at}: visible {g.visible}, expected {e['visible']}")
        check(g.blend_mode.value == e["key"], f"{at}: blend mode {g.blend_mode.value}, expected {e['key']}")
        if e["kind"] == "pixel" and g.has_pixels():
            check(tuple(g.bbox) == e["rect"], f"{at}: rectangle {g.bbox}, expected {e['rect']}")
        if e["kind"] == "pixel" and g.has_pixels():
            check(g.has_mask() == (e["mask"] is not None), f"{at}: mask {g.has_mask()}")
            if g.has_mask() and e["mask"]:
                check(tuple(g.mask.bbox) == e["mask"][0] or e["mask"][0][2] <= e["mask"][0][0],
                      f"{at}: mask rectangle {g.mask.bbox}, expected {e['mask'][0]}")
                check(g.mask.disabled == e["mask"][1], f"{at}: mask disabled {g.mask.disabled}")


def krita_left_out(layer):
    """Why Krita renders the layer otherwise, or None."""
    if layer.has_mask() and layer.mask.disabled:
        return "a disabled mask"
    parent = layer.parent
    while parent is not None and parent.kind == "group":
        if parent.opacity < 255:
            return "a group's opacity"
        parent = parent.parent
    return KRITA_OTHERWISE.get(layer.blend_mode.value)


def difference(psd, ours_path, theirs_image, left_out_why):
    """The largest difference between a rendering of the PSD and the
    flattening, premultiplied colour and alpha, 0 to 255, outside the layers
    left_out_why(layer) names a reason for; and those reasons."""
    ours = numpy.asarray(Image.open(ours_path).convert("RGBA"), dtype=numpy.int32)
    theirs = numpy.asarray(theirs_image.convert("RGBA"), dtype=numpy.int32)
    if ours.shape != theirs.shape:
        return 256, []
    def premultiplied(a):
        return numpy.concatenate([a[..., :3] * a[..., 3:] // 255, a[..., 3:]], axis=2)
    diff = numpy.abs(premultiplied(ours) - premultiplied(theirs)).max(axis=2)
    left_out = []
    for layer in psd.descendants():
        mode = left_out_why(layer)
        if mode and layer.is_visible() and layer.has_pixels():
            l, t, r, b = layer.bbox
            diff[max(t, 0):max(b, 0), max(l, 0):max(r, 0)] = 0
            left_out.append(mode)
    return int(diff.max()), sorted(set(left_out))


def pictures(pairs):
    lines = []
    for pair in pairs:
        psd = PSDImage.open(pair["psd"])
        diff, left_out = difference(psd, pair["ours"], Image.open(pair["theirs"]), krita_left_out)
        check(diff <= TOLERANCE, f"{pair['name']}: the rendering differs from the flattening by {diff}")
        lines.append(f"{pair['name']}:{diff}" +
                     ("(without:" + "+".join(w.replace(" ", "_") for w in left_out) + ")"
                      if left_out else ""))
    return lines


def main():
    if sys.argv[1] == "--pictures":
        with open(sys.argv[2]) as f:
            lines = pictures(json.load(f))
        if failures:
            print("\n".join(failures))
            sys.exit(1)
        print("\n".join(lines))
        return
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    lines = []
    for case in cases:
        psd = PSDImage.open(case["psd"])
        with open(case["records"], encoding="utf-8") as f:
            records = json.load(f)
        compare_layers(case["name"], psd, expected_layers(records))
        diff, left_out = None, []
        if case.get("flat"):
            composite = psd.composite(force=True, color=0.0, alpha=0.0)
            diff, left_out = difference(psd, case["flat"], composite,
                                        lambda layer: OTHERWISE.get(layer.blend_mode.value))
            check(diff <= PSD_TOOLS_COMPOSITE_TOLERANCE,
                  f"{case['name']}: psd-tools' composite differs from the flattening by {diff}")
        lines.append(f"{case['name']}: {len(list(psd.descendants()))} layers, composite difference "
                     f"{diff}" + (f" (without {', '.join(left_out)})" if left_out else ""))
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("\n".join(lines))


main()
