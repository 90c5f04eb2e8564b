#!/usr/bin/env python3
"""`fiohost trace FILE shapes` (kFioAction 29): the sample of every shape
kind prints the values it stores; every real file with vector layers
reports all its shapes (result 1), as many of each type as its shape blocks
hold, with paths of nodes and texts of characters; a file without vector
layers reports none, and a version 3 file answers at once."""
import collections
import os
import re
import sys

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import check, corpus_folder, finish, runner  # noqa: E402

build = sys.argv[1]
run = runner(os.path.join(build, "fiohost"))
fixtures = os.path.join(build, "fixtures")

rc, out, err = run("trace", os.path.join(fixtures, "v8_vector_shapes.psp"), "shapes")
check(rc == 0, f"trace shapes of the sample: exit {rc} {err}")
lines = out.splitlines()
expected = [
    'shape layer=2 index=1 group=0 depth=0 type=2 flags=0x5 name="Line" stroke=#000080 '
    'fill=none stroked=1 filled=0 width=2 antialias=1 caps=0,0 join=0 miter=10 nodes=2',
    "  node 2,2 in 2,2 out 2,2 flags=0x4001",
    "  node 30,20 in 30,20 out 30,20 flags=0x4000",
    'shape layer=2 index=2 group=0 depth=0 type=3 flags=0x5 name="New Ellipse" stroke=none '
    'fill=#fff6c1 stroked=0 filled=1 width=1 antialias=1 caps=0,0 join=0 miter=10 nodes=4 '
    'rect=4,4,16,12 transform=1,0,0,0,1,0',
    "  node 12,4 in 7.58,4 out 16.42,4 flags=0x4301",
]
check(lines[:5] == expected, "the sample's first shapes: " + "\n".join(lines[:5]))
shapes = [line for line in lines if line.startswith("shape ")]
check(len(shapes) == 6, f"the sample's shape count: {len(shapes)}")
check(any('type=6' in s and 'rect=22,2,8,8' in s and 'fill=#00a000' in s for s in shapes),
      "the rectangle object")
check(any('type=1' in s and 'font="Arial" weight=700 size=9pt at=16,22 alignment=1 text="Hi\u00e9"'
          in s for s in shapes), "the text: " + "\n".join(shapes))
check(any(s.startswith('shape layer=2 index=6 group=5 depth=1 type=2') for s in shapes),
      "the group's path")
check(lines[-1] == "result 1", "the sample's result: " + lines[-1])

rc, out, err = run("trace", os.path.join(fixtures, "v12_vector_gradients.psp"), "shapes")
check(rc == 0 and '  fill gradient=0 name="Yellow to black" kind=0 invert=0 repeats=0 centre=50,50 '
      'focus=50,50 angle=180 colours=#ffff00@0/50,#ff0000@50/50,#000000@100/50 '
      'opacities=100@0/50,100@100/50\n' in out and '  stroke gradient=1 name="Grey rings" kind=3 '
      in out, f"the gradient sample's paints: {out} {err}")

rc, out, _ = run("trace", os.path.join(fixtures, "v8_vector_shapes.psp"), "shapes", "1")
check(rc == 0 and out == "result 1\n", f"the raster layer alone has no shapes: {out!r}")
for sample in ("v3_three_layers_rle.psp",):
    rc, out, _ = run("trace", os.path.join(fixtures, sample), "shapes")
    check(rc == 0 and out == "result 1\n", f"{sample}: {out!r}")

folder = os.path.join(corpus_folder(), "vector")
readme = os.path.join(folder, "README.md")
if not os.path.exists(readme):
    print(f"shapes_e2e: {folder} absent, the real files skipped")
else:
    rows = 0
    for line in open(readme, encoding="utf-8"):
        m = re.match(r"\| `([^`]+\.psp)` \|(?:[^|]*\|){3} ([0-9× ]+) \|", line)
        if not m:
            continue
        rows += 1
        name, counts = m.group(1), m.group(2)
        want = {int(t): int(n) for t, n in (c.split("×") for c in counts.split())}
        rc, out, err = run("trace", os.path.join(folder, name), "shapes")
        check(rc == 0 and out.endswith("result 1\n"), f"{name}: exit {rc} {out[-40:]!r} {err}")
        got = collections.Counter(int(m2.group(1)) for m2 in
                                  re.finditer(r"^shape .* type=(\d+) ", out, re.M))
        check(dict(got) == want, f"{name}: shape types {dict(got)}, the file holds {want}")
        for shape in re.finditer(r"^shape .*$", out, re.M):
            text = shape.group(0)
            if " type=1 " in text:
                check(re.search(r' font="[^"]+" .* text="[^"]+"', text), f"{name}: text {text}")
            elif " nodes=" in text:
                check(not text.endswith(" nodes=0"), f"{name}: a path without nodes: {text}")
    check(rows == 35, f"rows of the corpus table: {rows}")
    # Arrowhead ends and dashes as the files store them (read by hand from
    # their bytes: the head's sizes after each cap kind, block 19's lengths).
    for name, want in (("v8-tension.psp", " caps=4,0 join=0 miter=15 nodes=2 capsizes=4,2,4,2"),
                       ("v6-sin.psp", " caps=3,3 join=1 miter=1 nodes=2 capsizes=0.5,0.5,0.5,0.5"
                                      " dashes=1,5"),
                       ("v14-collaborationicon.psp", " caps=0,4 join=0 miter=15 nodes=2"
                                                     " capsizes=1,1,8,4")):
        rc, out, _ = run("trace", os.path.join(folder, name), "shapes")
        check(want in out, f"{name}: no shape with{want}")

finish("shapes_e2e: passed")
