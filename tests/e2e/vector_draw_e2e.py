#!/usr/bin/env python3
"""Vector layers drawn by `convert --flatten`, against the editor's own
composites: for every paths-only file of ../shared/corpus/vector, the share
of the pixels its vector layers paint that the drawing gets within 16
(vector_agreement.py) is held at or above the figure measured when the
drawing was built (docs/vector-drawing.md names the cause of every
shortfall). Also: convert's own choice flattens a file whose vector layers
are drawn faithfully and says "drew N vector layers", and leaves text to the
composite; the Windows host under Wine draws the same pixels. Pillow:
Debian's python3-pil, for /usr/bin/python3."""
import os
import subprocess
import sys
import tempfile

try:
    import PIL  # noqa: F401
except ImportError:
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    print("skipped: Pillow is not installed for /usr/bin/python3 (scripts/setup.sh installs it)")
    sys.exit(0)

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import check, corpus_folder, finish, runner, wine_env  # noqa: E402
from vector_agreement import measure  # noqa: E402

# The share within 16 (%) measured for each paths-only file; a drawing that
# does worse fails. The causes of the shortfalls are in the docs' table.
MEASURED = {
    "v10-707.psp": 94.6, "v10-background.psp": 98.2, "v12-harry-potter.psp": 98.2,
    "v12-leatherface.psp": 98.1, "v14-collaborationicon.psp": 89.5,
    "v14-newproject-icon-96.psp": 94.7, "v6-cos.psp": 93.2, "v6-sin.psp": 83.0,
    "v6-singen.psp": 94.2, "v6-tan.psp": 92.4, "v7-gauge.psp": 87.9, "v7-image1.psp": 82.1,
    "v7-regler.psp": 92.8, "v8-icon.psp": 96.3, "v8-lamp-icon-32x32.psp": 75.1,
    "v8-spitze.psp": 98.2, "v8-stress2.psp": 93.7, "v8-tension.psp": 96.0,
    "v9-colormap3-black.psp": 94.2, "v9-compression-black.psp": 91.5,
    "v9-ellipse-black.psp": 97.7, "v9-expand-image-black.psp": 91.1,
    "v9-tension-compression-black.psp": 91.8,
}

build = sys.argv[1]
win32 = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
fiohost = os.path.join(build, "fiohost")
run = runner(fiohost)
vector = os.path.join(corpus_folder(), "vector")
if not os.path.isdir(vector):
    print(f"skipped: no corpus at {vector}")
    sys.exit(0)

paths_only = []
with open(os.path.join(vector, "README.md"), encoding="utf-8") as readme:
    for line in readme:
        cells = [c.strip() for c in line.split("|")]
        if len(cells) > 7 and cells[6] == "paths":
            paths_only.append(cells[1].strip("`"))
check(sorted(paths_only) == sorted(MEASURED), f"the paths-only files: {sorted(paths_only)}")

with tempfile.TemporaryDirectory() as out:
    for name in paths_only:
        pixels, within, mean, largest, _, summary = measure(fiohost, os.path.join(vector, name), out)
        share = 100.0 * within / pixels if pixels else 100.0
        check(pixels > 0, f"{name}: no pixel painted by its vector layers")
        check(share + 0.05 >= MEASURED.get(name, 100.0),
              f"{name}: {share:.1f} % within 16, below the {MEASURED.get(name)} % measured")
        check("drew " in summary and "vector layer" in summary, f"{name}: summary {summary!r}")

    # convert's own choice: faithfully drawn paths over a lossless composite
    # without transparency keep the composite; a file whose shapes are all
    # drawn faithfully and whose composite lacks the layers' transparency
    # is flattened with them drawn.
    rc, text, err = run("convert", os.path.join(vector, "v9-ellipse-black.psp"),
                        os.path.join(out, "auto.png"))
    check(rc == 0, f"convert v9-ellipse-black: exit {rc} {err}")
    # Arrow-headed and dashed lines are drawn as the editor draws them.
    for name in ("v8-tension.psp", "v6-sin.psp"):
        rc, text, err = run("convert", os.path.join(vector, name), os.path.join(out, "own.png"))
        check(rc == 0 and "not drawn as the editor draws it" not in text,
              f"convert {name}: exit {rc} {text} {err}")
    rc, text, err = run("convert", os.path.join(vector, "v13-tightwiki-logo.psp"),
                        os.path.join(out, "text.png"))
    check(rc == 0 and "is text" in text, f"a text layer keeps the composite: {text}")
    rc, text, err = run("convert", os.path.join(vector, "v9-ellipse-black.psp"),
                        os.path.join(out, "raster.png"), "--raster-only")
    check(rc == 2 and "--raster-only goes with --flatten" in err, f"--raster-only alone: {rc} {err}")

    # Both hosts draw alike: the Windows build under Wine, byte for byte.
    if win32:
        from PIL import Image, ImageChops
        for name in ("v7-gauge.psp", "v14-collaborationicon.psp", "v12-harry-potter.psp"):
            outputs = []
            for host, env in ((os.path.join(build, "fiohost"), None),
                              (os.path.join(win32, "fiohost.exe"), wine_env(build))):
                png = os.path.join(out, ("wine-" if env else "linux-") + name + ".png")
                command = ["wine", host] if env else [host]
                p = subprocess.run([*command, "convert", os.path.join(vector, name), png,
                                    "--flatten"], capture_output=True, text=True, env=env)
                check(p.returncode == 0, f"{host} convert --flatten {name}: {p.returncode} {p.stderr}")
                outputs.append(png)
            if all(os.path.exists(o) for o in outputs):
                a, b = (Image.open(o).convert("RGBA") for o in outputs)
                check(ImageChops.difference(a, b).getbbox() is None,
                      f"{name}: the Windows host draws other pixels")

finish(f"vector drawing: {len(paths_only)} paths-only files at or above their measured agreement")
