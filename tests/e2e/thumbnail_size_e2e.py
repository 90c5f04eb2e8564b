#!/usr/bin/env python3
"""thumbnail --size N, the file managers' thumbnail: which picture it takes
(the stored thumbnail when it has N pixels on its longer side, else the
picture convert writes, else a smaller stored thumbnail), the size it gives
(at most N, aspect kept, never enlarged), standard output, and its errors.
The corpus at the sizes file managers ask for: tests/install/install_e2e.py."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import check, finish, runner, scratch_folder  # noqa: E402
from png_read import read_png  # noqa: E402

build = sys.argv[1]
fx = os.path.join(build, "fixtures")
out = scratch_folder("thumbnail_size_e2e_")
run = runner(os.path.join(build, "fiohost"))


def pixels(path):
    w, h, rows, _, _ = read_png(path)
    return w, h, rows


def made(name, *args):
    """Exit code, stdout, stderr and the PNG's (width, height, rows) of a
    thumbnail --size run, or None for the picture when nothing was written."""
    path = os.path.join(out, name)
    rc, so, se = run("thumbnail", *args[:1], path, "--size", *args[1:])
    return rc, so, se, pixels(path) if os.path.exists(path) else None


# The sources: the stored thumbnail (40 x 30) and the picture (64 x 48) of a
# file that holds both.
both = os.path.join(fx, "v5_composites_jpeg24.psp")
run("thumbnail", both, os.path.join(out, "stored.png"))
run("convert", both, "-o", os.path.join(out, "picture.png"))
stored, picture = pixels(os.path.join(out, "stored.png")), pixels(os.path.join(out, "picture.png"))
check(stored[:2] == (40, 30) and picture[:2] == (64, 48),
      f"sources {stored[:2]} and {picture[:2]}: the fixture changed")

# size, what it is made from, its size, and the line it prints.
for size, source, want, words in (
        (40, stored, (40, 30), "(40 x 30, the stored thumbnail)"),
        (32, stored, (32, 24), "(32 x 24, the stored thumbnail scaled from 40 x 30)"),
        (41, picture, (41, 31), "(41 x 31, the picture scaled from 64 x 48)"),
        (64, picture, (64, 48), "(64 x 48, the picture)"),
        (1000, picture, (64, 48), "(64 x 48, the picture)"),
        (1, stored, (1, 1), "(1 x 1, the stored thumbnail scaled from 40 x 30)")):
    rc, so, se, png = made(f"both-{size}.png", both, str(size))
    what = f"thumbnail --size {size}"
    check(rc == 0 and so.endswith(words + "\n") and se == "", f"{what}: exit {rc}, {so!r} {se!r}")
    check(png and png[:2] == want, f"{what}: {png[:2] if png else None}, not {want}")
    if png and want == source[:2]:
        # Taken whole: the pixels of its source, alpha included.
        check(png[2] == source[2], f"{what}: not the pixels of its source")

# A whole stored thumbnail smaller than the size stands in for a picture
# that cannot be made; with neither there is nothing to write.
rc, so, se, png = made("fallback.png", os.path.join(fx, "v5_composites_grey_palette.psp"), "16")
check(rc == 0 and png and png[:2] == (12, 12) and "the stored thumbnail)" in so,
      f"fallback to the stored thumbnail: exit {rc}, {so!r} {se!r}")
for name, code, words in (("v5_header_only.psp", 1, "no layers to flatten"),
                          ("not_psp.bin", 1, "not a PSP file"),
                          ("missing.psp", 3, "cannot open")):
    rc, so, se, png = made(name + ".png", os.path.join(fx, name), "128")
    check(rc == code and words in se and so == "" and png is None,
          f"thumbnail --size of {name}: exit {rc}, {so!r} {se!r}")

# Standard output: the PNG alone.
rc, so, se = run("thumbnail", both, "-", "--size", "32", binary=True)
check(rc == 0 and so.startswith(b"\x89PNG\r\n\x1a\n") and se == b"",
      f"thumbnail - --size 32: exit {rc}, {so[:16]!r} {se!r}")

for value in ("0", "-1", "4097", "12px", ""):
    rc, so, se = run("thumbnail", both, os.path.join(out, "bad.png"), "--size", value)
    check(rc == 2 and "--size" in se and so == "", f"--size {value!r}: exit {rc}, {se!r}")
rc, so, se = run("thumbnail", both, os.path.join(out, "bad.png"), "--size")
check(rc == 2 and "--size" in se, f"--size without a value: exit {rc}, {se!r}")
check(not os.path.exists(os.path.join(out, "bad.png")), "a wrong --size wrote a file")

finish("thumbnail size e2e: passed")
