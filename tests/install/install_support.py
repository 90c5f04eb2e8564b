"""What the install and package checks share: the tree an install lays out,
a check that no installed file names the build, PNG pixels through libpng,
and a coarse comparison of two pictures of different sizes."""
import os
import subprocess

# Every file an install puts below PREFIX on Linux.
INSTALLED = sorted([
    "bin/fiohost",
    "lib/k32psp/K32PSP.fio", "lib/k32psp/libkFioUtil.so", "lib/k32psp/libk32zlib.so",
    "lib/k32psp/libkJpgLib.so", "lib/k32psp/libwinstub.so",
    "include/k32psp/k32psp_fio.h", "include/k32psp/k32psp_win32.h",
    "share/man/man1/fiohost.1.gz",
    "share/mime/packages/k32psp.xml",
    "share/thumbnailers/k32psp.thumbnailer",
    "share/doc/k32psp/README.md", "share/doc/k32psp/examples/minimal_host.c",
] + [f"share/doc/k32psp/docs/{d}.md" for d in
     ("contract-changes", "design", "fiohost", "robustness", "speed-and-memory")])


def files_below(root):
    """Every file below root, as paths relative to it."""
    found = []
    for folder, _, names in os.walk(root):
        found += [os.path.relpath(os.path.join(folder, n), root) for n in names]
    return sorted(found)


def naming(root, paths):
    """The files below root whose bytes hold any of the paths."""
    hits = []
    for rel in files_below(root):
        with open(os.path.join(root, rel), "rb") as f:
            data = f.read()
        if any(p.encode() in data for p in paths):
            hits.append(rel)
    return hits


def read_rgba(to_rgba, path):
    """(width, height, RGBA bytes) of a PNG file, decoded by libpng."""
    out = subprocess.run([to_rgba, path], capture_output=True, check=True).stdout
    head, _, pixels = out.partition(b"\n")
    w, h = map(int, head.split())
    return w, h, pixels


def cell_means(w, h, pixels, grid):
    """The picture's premultiplied red, green, blue and alpha averaged over a
    grid x grid division of it (cells by the pixel's centre)."""
    sums = [[0, 0, 0, 0, 0] for _ in range(grid * grid)]
    for y in range(h):
        cy = (2 * y + 1) * grid // (2 * h)
        row = pixels[y * w * 4:(y + 1) * w * 4]
        for x in range(w):
            r, g, b, a = row[4 * x:4 * x + 4]
            s = sums[cy * grid + (2 * x + 1) * grid // (2 * w)]
            s[0] += r * a
            s[1] += g * a
            s[2] += b * a
            s[3] += a * 255
            s[4] += 1
    return [[v / (255 * s[4]) for v in s[:4]] if s[4] else [0, 0, 0, 0] for s in sums]


def picture_distance(small, large, grid=8):
    """How far a made-smaller picture is from its source: the mean and the
    largest difference of their cell means (0 to 255), each a (w, h, pixels)."""
    g = min(grid, small[0], small[1])
    a, b = cell_means(*small, g), cell_means(*large, g)
    diffs = [abs(x - y) for ca, cb in zip(a, b) for x, y in zip(ca, cb)]
    return sum(diffs) / len(diffs), max(diffs)
