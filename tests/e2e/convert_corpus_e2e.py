#!/usr/bin/env python3
"""`convert` on the real files of ../shared/corpus (skips when absent): files
whose visible layers are all raster in the normal mode get a picture equal
to reader A's flattened.png, files with visible vector or adjustment layers
get the image composite, the flattening equals a lossless composite, and a
parallel batch reports every file once."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import check, corpus_folder, failures, finish, runner, scratch_folder  # noqa: E402
from png_read import read_png  # noqa: E402

build = sys.argv[1]
corpus = corpus_folder()
files_dir = os.path.join(corpus, "files")
if not os.path.isdir(files_dir):
    print(f"skipped: no real files in {corpus}")
    sys.exit(0)
host = os.path.join(build, "fiohost")
out = scratch_folder("convert_corpus_")


run = runner(host)


def premultiplied_diff(ours, theirs, opaque_only=False):
    """Largest difference of premultiplied RGBA; with opaque_only, of RGB
    where both pictures are opaque."""
    (w1, h1, rows1, _, _), (w2, h2, rows2, _, _) = ours, theirs
    if (w1, h1) != (w2, h2):
        return 999
    d = 0
    for r1, r2 in zip(rows1, rows2):
        for p1, p2 in zip(r1, r2):
            if opaque_only:
                if p1[3] == 255 and p2[3] == 255:
                    d = max(d, *(abs(a - b) for a, b in zip(p1[:3], p2[:3])))
                continue
            q1 = [(c * p1[3] + 127) // 255 for c in p1[:3]] + [p1[3]]
            q2 = [(c * p2[3] + 127) // 255 for c in p2[:3]] + [p2[3]]
            d = max(d, *(abs(a - b) for a, b in zip(q1, q2)))
    return d


# The picture convert chooses, and the flattening against reader A and
# against a lossless composite.
TOLERANCE = 2
names = sorted(n for n in os.listdir(files_dir) if n.endswith(".psp"))
lossless = {"equal": [], "differ": []}
flattened_files = {"flattened": [], "composite": []}  # raster-only files, by source
for name in names:
    path = os.path.join(files_dir, name)
    rc, info, _ = run("info", path)
    if rc != 0:
        continue
    d = json.loads(info)["fileData"]
    stem = name[:-4]
    png = os.path.join(out, stem + ".png")
    rc, summary, err = run("convert", path, "-o", png)
    if not os.path.exists(png):
        check(False, f"{name}: no picture ({summary.splitlines()[0] if summary else err.strip()})")
        continue
    # "converted IN -> OUT (REASON)": the reason may hold parentheses itself.
    reason = summary.splitlines()[0].split(" -> ", 1)[-1].split(" (", 1)[-1][:-1]
    ours = read_png(png)
    check(ours[3] == 6, f"{name}: colour type {ours[3]}, want RGBA")
    ldir = os.path.join(out, stem + ".layers")
    run("layers", path, ldir)
    layers = json.load(open(os.path.join(ldir, "layer-records.json")))["layers"]
    raster_types = (0,) if d["majorVersion"] == 3 else (1, 2)
    visible = [l for l in layers if not l["extra"]["hidden"] and l["extra"]["layerType"] != 5]
    raster_only = all(l["extra"]["layerType"] in raster_types for l in visible)
    vector_or_adjustment = any(l["extra"]["layerType"] in (3, 4) for l in visible)
    ref = os.path.join(corpus, "reference", stem + ".gimp")
    with open(os.path.join(ref, "layers.tsv")) as f:
        rows = [line.rstrip("\n").split("\t") for line in f][1:]
    normal = all(r[11] == "0" for r in rows if r[10] == "1")
    composite = d["majorVersion"] >= 4 and d["hasImageComposite"]
    if raster_only and normal:
        if any(l["extra"]["hasRaster"] == 0 for l in visible):
            check(False, f"{name}: a visible layer arrives without pixels ({reason})")
            continue
        diff = premultiplied_diff(ours, read_png(os.path.join(ref, "flattened.png")))
        check(diff <= TOLERANCE, f"{name}: picture differs from reader A's flattening by {diff}")
        flattened_files["flattened" if reason.startswith("flattened") else "composite"].append(
            f"{stem} ({diff})")
        check(reason.startswith("flattened") or reason == "the composite, stored without loss",
              f"{name}: {reason}")
        if composite and "JPEG" not in reason:
            flat = os.path.join(out, stem + ".flat.png")
            image = os.path.join(out, stem + ".image.png")
            run("convert", path, "--flatten", "-o", flat)
            run("image", path, image)
            f, i = read_png(flat), read_png(image)
            diff = premultiplied_diff(f, i)
            lossless["equal" if diff <= TOLERANCE else "differ"].append(f"{stem} ({diff})")
            # A composite without the layers' transparency still agrees where both are opaque.
            check(premultiplied_diff(f, i, opaque_only=True) <= TOLERANCE,
                  f"{name}: flattening differs from the lossless composite by {diff}")
    elif vector_or_adjustment:
        check(reason.startswith("the ") and "composite" in reason, f"{name}: {reason}")
        image = os.path.join(out, stem + ".image.png")
        run("image", path, image)
        check(ours[:3] == read_png(image)[:3], f"{name}: picture differs from the image composite")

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

print(f"visible layers all raster and normal: picture within {TOLERANCE} of reader A's on "
      f"{sum(map(len, flattened_files.values()))} files: flattened {flattened_files['flattened']}; "
      f"composite kept {flattened_files['composite']}")
print(f"flattening equal to the lossless composite within {TOLERANCE}: "
      f"{len(lossless['equal'])} files {lossless['equal']}; differ: {lossless['differ']}")
finish(f"convert on the corpus: all checks passed ({len(names)} files)")
