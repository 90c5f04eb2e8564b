#!/usr/bin/env python3
"""`convert` on the real files of ../shared/corpus (skips when absent): the
picture is the image composite where the file has one, the flattened layers
of version 3 files equal reader A's flattened.png, and a parallel batch
reports every file once."""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from png_read import read_png  # noqa: E402

build = sys.argv[1]
source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
corpus = os.environ.get("K32PSP_CORPUS", os.path.join(source, "..", "shared", "corpus"))
files_dir = os.path.join(corpus, "files")
if not os.path.isdir(files_dir):
    print(f"skipped: no real files in {corpus}")
    sys.exit(0)
host = os.path.join(build, "fiohost")
out = tempfile.mkdtemp(prefix="convert_corpus_")
failures = []
# Measured: the flattened layers equal reader A's exactly.
FLATTEN_TOLERANCE = 0


def run(*args):
    p = subprocess.run([host, *args], capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


def check(cond, what):
    if not cond:
        failures.append(what)


def worst(ours, theirs):
    """Largest channel difference where reader A's pixel is not transparent,
    and whether the alphas agree."""
    (w1, h1, rows1, _, _), (w2, h2, rows2, _, _) = ours, theirs
    if (w1, h1) != (w2, h2):
        return 999
    d = 0
    for r1, r2 in zip(rows1, rows2):
        for p1, p2 in zip(r1, r2):
            d = max(d, abs(p1[3] - p2[3]))
            if p2[3] > 0:
                d = max(d, *(abs(a - b) for a, b in zip(p1[:3], p2[:3])))
    return d


names = sorted(n for n in os.listdir(files_dir) if n.endswith(".psp"))
for name in names:
    path = os.path.join(files_dir, name)
    rc, info, _ = run("info", path)
    if rc != 0:
        continue
    d = json.loads(info)["fileData"]
    stem = name[:-4]
    png = os.path.join(out, stem + ".png")
    rc, _, err = run("convert", path, "-o", png)
    if not os.path.exists(png):
        check(rc != 0, f"{name}: no picture but exit 0")
        continue
    ours = read_png(png)
    check(ours[3] == 6, f"{name}: colour type {ours[3]}, want RGBA")
    if d["majorVersion"] >= 4 and d["hasImageComposite"]:
        composite = os.path.join(out, stem + ".image.png")
        run("image", path, composite)
        theirs = read_png(composite)
        check(ours[:3] == (theirs[0], theirs[1], theirs[2]),
              f"{name}: picture differs from the image composite")
    elif d["majorVersion"] == 3:
        ref = os.path.join(corpus, "reference", stem + ".gimp")
        with open(os.path.join(ref, "layers.tsv")) as f:
            rows = [line.rstrip("\n").split("\t") for line in f][1:]
        if any(r[11] != "0" for r in rows):
            continue  # a blend mode other than normal: not reproduced
        diff = worst(ours, read_png(os.path.join(ref, "flattened.png")))
        check(diff <= FLATTEN_TOLERANCE,
              f"{name}: flattened layers differ from reader A's by {diff}")

# A batch over the folder, four at a time: one summary line per file.
batch = os.path.join(out, "batch")
rc, summary, err = run("convert", files_dir, "-d", batch, "-j", "4")
lines = summary.strip().split("\n")
listed = {}
for line in lines[:-1]:
    status, rest = line.split(None, 1)
    listed[os.path.basename(rest.split(" -> ")[0].split(": ")[0])] = status
check(sorted(listed) == names, f"batch: files listed {sorted(listed)}")
# A file named .psp without the PSP signature is passed over, not failed.
check(listed.get("not-psp-json.psp") == "skipped", "batch: not-psp-json.psp not skipped")
del listed["not-psp-json.psp"]
for name, status in listed.items():
    exists = os.path.exists(os.path.join(batch, name[:-4] + ".png"))
    check(exists == (status in ("converted", "partial")), f"batch: {name} {status}, file {exists}")
counts = {s: list(listed.values()).count(s) for s in ("converted", "partial", "failed")}
check(lines[-1] == f"{len(names) - 1} files: {counts['converted']} converted, {counts['partial']} "
      f"partial, {counts['failed']} failed, 0 input/output errors; 1 other files skipped",
      f"batch: {lines[-1]!r}")
check(rc == (0 if counts["partial"] + counts["failed"] == 0 else 1), f"batch: exit {rc}")
check(err == "", f"batch: stderr {err!r} when not a terminal")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print(f"convert on the corpus: all checks passed ({len(names)} files)")
