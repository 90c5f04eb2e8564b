#!/usr/bin/env python3
"""PSD documents as real readers open them. convert writes every sample and
corpus file as .psd, where it writes a PNG (and fails where that fails; a
whole composite with cut layers is a partial document, not written);
then:
- psd-tools (Debian's python3-psd-tools under /usr/bin/python3) opens each
  and its layers, nesting, names, rectangles, opacity, visibility, blend
  modes and masks equal the module's layer records, and its composite of
  the layers equals the host's flattening (at the document's depth) within 2
  (psd_tools_check.py);
- Krita, headless, renders those of the corpus's layered files and of the
  layered samples equal to the flattening within 2;
- with the Windows build, fiohost.exe under Wine writes the same bytes.
Each reader missing is skipped with a message."""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import check, corpus_folder, finish, scratch_folder, wine_env  # noqa: E402

build = os.path.abspath(sys.argv[1])
win32 = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
host = os.path.join(build, "fiohost")
here = os.path.dirname(os.path.abspath(__file__))
SYSTEM_PYTHON = "/usr/bin/python3"
# Layered samples for Krita beside the corpus's files of more than one layer.
KRITA_SAMPLES = ["v5_blend_modes", "v7_groups", "v5_user_mask_offset", "v8_48bit_blend_modes",
                 "v7_floating_selection"]
KRITA_WORKERS = 3

out = scratch_folder("psd_readers_")
inputs = os.path.join(out, "in")
os.makedirs(os.path.join(inputs, "samples"))
with open(os.path.join(build, "fixtures", "INDEX")) as f:
    samples = [line.split()[0] for line in f if line.strip() and line.split()[0].endswith(".psp")]
for name in samples:
    shutil.copy(os.path.join(build, "fixtures", name), os.path.join(inputs, "samples", name))
corpus = os.path.join(corpus_folder(), "files")
if os.path.isdir(corpus):
    shutil.copytree(corpus, os.path.join(inputs, "corpus"))
else:
    print(f"note: no corpus at {corpus}; the samples only")
files = sorted(glob.glob(os.path.join(inputs, "*", "*.psp")))


def relative(path):
    return os.path.relpath(path, inputs)


def convert(*args):
    return subprocess.run([host, "convert", *args], capture_output=True, text=True, cwd=out)


# One convert of every file to PSD, one to PNG; the same files convert.
psd = convert("in", "-d", "psd", "--format", "psd")
png = convert("in", "-d", "png")
# A whole composite whose layers are cut gives a whole PNG but a partial
# document, which is not written.
layers_cut = {line.split(" -> ")[0].split(" ", 1)[1] for line in png.stdout.splitlines()
              if line.startswith("converted ") and "the layers were not all read" in line}
check(psd.returncode == (png.returncode or (1 if layers_cut else 0)),
      f"convert to PSD exits {psd.returncode}, to PNG {png.returncode}:\n{psd.stdout}{psd.stderr}")
cases, layered = [], []
for path in files:
    rel = os.path.splitext(relative(path))[0]
    doc = os.path.join(out, "psd", rel + ".psd")
    picture = os.path.join(out, "png", rel + ".png")
    cut = os.path.join("in", relative(path)) in layers_cut
    check(os.path.exists(doc) == (os.path.exists(picture) and not cut),
          f"{rel}: PSD written {os.path.exists(doc)}, PNG written {os.path.exists(picture)}")
    if not os.path.exists(doc):
        continue
    records = os.path.join(out, "records", rel)
    subprocess.run([host, "layers", path, records], capture_output=True)
    flat = os.path.join(out, "flat", rel + ".png")
    os.makedirs(os.path.dirname(flat), exist_ok=True)
    # At the document's depth: a file of 16 bits per channel has its drawn
    # vector layers drawn at 16 bits in both.
    ok = convert(path, "-o", flat, "--flatten").returncode == 0
    case = dict(name=rel, psd=doc, records=os.path.join(records, "layer-records.json"),
                flat=flat if ok else None)
    cases.append(case)
    with open(case["records"], encoding="utf-8") as f:
        count = len(json.load(f)["layers"])
    sample = os.path.basename(rel)
    if ok and ((rel.startswith("corpus") and count > 1) or sample in KRITA_SAMPLES):
        layered.append(case)
check(len(cases) >= len(files) // 2, f"only {len(cases)} of {len(files)} files written as PSD")

# psd-tools.
has_psd_tools = os.path.exists(SYSTEM_PYTHON) and subprocess.run(
    [SYSTEM_PYTHON, "-c", "import psd_tools, numpy, PIL"], capture_output=True).returncode == 0
if has_psd_tools:
    with open(os.path.join(out, "cases.json"), "w") as f:
        json.dump(cases, f)
    p = subprocess.run([SYSTEM_PYTHON, os.path.join(here, "psd_tools_check.py"),
                        os.path.join(out, "cases.json")], capture_output=True, text=True)
    check(p.returncode == 0, f"psd-tools:\n{p.stdout}{p.stderr}")
    if p.returncode == 0:
        print(f"psd-tools reads {len(cases)} documents as the module reports them; largest "
              "composite difference per file: " +
              ", ".join(line.rsplit("difference ", 1)[-1].split(" ")[0] for line in
                        p.stdout.splitlines()))
else:
    print("SKIP psd-tools: /usr/bin/python3 with python3-psd-tools, numpy and PIL is missing "
          "(scripts/setup.sh installs python3-psd-tools)")


# Krita, each run with its own home (Krita's resource database is not shared
# between runs at once) and its own display; a run that fails under load is
# tried again, up to four times.
def render(numbered):
    number, case = numbered
    home = tempfile.mkdtemp(prefix="home_", dir=out)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"))
    png = case["psd"][:-4] + ".krita.png"
    display = 200 + (os.getpid() % 200) * 8 + number % 8
    for attempt in range(4):
        try:
            subprocess.run(["xvfb-run", "-a", "-n", str(display), "krita", "--export",
                            "--export-filename", png, case["psd"]], capture_output=True, env=env,
                           timeout=300)
        except subprocess.TimeoutExpired:
            pass
        if os.path.exists(png):
            return png
        time.sleep(1 + attempt)  # another run's start may have held the display or Krita
    return None


if shutil.which("krita") and shutil.which("xvfb-run") and has_psd_tools:
    with ThreadPoolExecutor(max_workers=KRITA_WORKERS) as pool:
        rendered = list(pool.map(render, enumerate(layered)))
    pairs = []
    for case, png in zip(layered, rendered):
        check(png is not None, f"{case['name']}: Krita did not render {case['psd']}")
        if png:
            pairs.append(dict(name=case["name"], psd=case["psd"], ours=case["flat"], theirs=png))
    with open(os.path.join(out, "krita.json"), "w") as f:
        json.dump(pairs, f)
    p = subprocess.run([SYSTEM_PYTHON, os.path.join(here, "psd_tools_check.py"), "--pictures",
                        os.path.join(out, "krita.json")], capture_output=True, text=True)
    check(p.returncode == 0, f"Krita:\n{p.stdout}{p.stderr}")
    print(f"Krita renders {len(pairs)} documents; largest difference per file: " +
          ", ".join(p.stdout.split()))
else:
    print("SKIP Krita: krita, xvfb-run or /usr/bin/python3 with numpy and PIL is missing "
          "(scripts/setup.sh installs them)")

# The Windows host writes the same files.
if win32:
    p = subprocess.run(["wine", os.path.join(win32, "fiohost.exe"), "convert", "in", "-d", "wine",
                        "--format", "psd"], capture_output=True, cwd=out, env=wine_env(build),
                       timeout=900)
    check(p.returncode == psd.returncode, f"Wine: convert exits {p.returncode}, Linux {psd.returncode}")
    same = 0
    for case in cases:
        theirs = os.path.join(out, "wine", case["name"] + ".psd")
        with open(case["psd"], "rb") as a:
            mine = a.read()
        equal = os.path.exists(theirs) and open(theirs, "rb").read() == mine
        check(equal, f"{case['name']}: fiohost.exe under Wine writes another PSD")
        same += equal
    print(f"fiohost.exe under Wine writes {same} of {len(cases)} PSD files byte for byte the same")

finish(f"{len(cases)} PSD documents open in their readers as written")
