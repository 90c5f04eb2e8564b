#!/usr/bin/env python3
"""The Windows build under Wine: the DLL's tables, and the reference host's
output on every generated sample compared with the Linux build's."""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys

linux, win32 = sys.argv[1], sys.argv[2]
module = os.path.join(win32, "K32PSP.fio")
failures = []

env = dict(os.environ)
env.update(WINEPREFIX=os.path.join(os.path.dirname(os.path.abspath(linux)), "wine-prefix"),
           WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")


def check(cond, what):
    if not cond:
        failures.append(what)


def tool(*args):
    return subprocess.run(args, capture_output=True, text=True, check=True).stdout


# ---- the DLL's export table, import table and resources
dump = tool("i686-w64-mingw32-objdump", "-p", module)
check("Ordinal Base 2" in dump, "ordinal base is not 2")
exports = dict((int(o), rest.strip()) for o, rest in
               re.findall(r"\+base\[\s*(\d+)\]\s+(.*)", dump))
want = {2: "kfDLLGetFileFmtNum", 10: "kFioAction", 11: "kFioGetFormatInfo", 12: "kFioGetFileData",
        14: "kFioShowDlgFileData", 15: "kFioShowDlgSaveOption", 16: "kFioFileRead",
        17: "kFioFileWrite", 23: "kFioGetProperty", 24: "kFioSetProperty",
        25: "kFioShowProperty"}
check(sorted(exports) == sorted(want), f"exported ordinals {sorted(exports)}")
check("Forwarder RVA -- kFioUtil.kFioShowProperty" in exports.get(25, ""), "ordinal 25 forwarder")
m = re.search(r"Export Address Table -- Ordinal Base 2\n((?:\s+\[.*\n)+)", dump)
slots = re.findall(r"\[\s*(\d+)\] \+base", m.group(1)) if m else []
check(slots and int(slots[-1]) == 23, "export address table does not hold 24 slots")
names = dict((int(i), n) for i, n in re.findall(r"\[\s*(\d+)\] (k\w+)\n", dump))
check({i + 2: n for i, n in names.items()} == want, f"name table {names}")
imports = set(x.lower() for x in re.findall(r"DLL Name: (\S+)", dump))
allowed = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll", "kfioutil.dll",
           "k32zlib.dll", "kjpglib.dll"}
check(imports <= allowed and {"kernel32.dll", "kfioutil.dll"} <= imports, f"imports {imports}")
rc = tool("i686-w64-mingw32-windres", "-i", module, "-J", "coff", "-O", "rc")
for text in ('101, "PSP"', '103, "Image Paint Shop Pro"', '256, "Auteur"', '257, "Titre"',
             '258, L"G\\351n\\351ral"', '259, L"Propri\\351t\\351s"', "LANGUAGE 12, 1",
             '111 DIALOG', 'FONT 8, "MS Sans Serif"', 'LTEXT "Titre :"', 'LTEXT "Auteur :"',
             "EDITTEXT 121", "EDITTEXT 122", 'BLOCK "040C04E4"',
             'VALUE "FileDescription", "PSP File I/O"', 'VALUE "InternalName", "K32PSP"',
             'VALUE "OriginalFilename", "K32PSP.FIO"'):
    check(text in rc, f"resources lack {text}")

# ---- the reference host, Linux and Windows, on every sample
def host(which, *args):
    if which == "linux":
        cmd = [os.path.join(linux, "fiohost"), *args]
    else:
        cmd = ["wine", os.path.join(win32, "fiohost.exe"), *args]
    p = subprocess.run(cmd, capture_output=True, cwd=linux, env=env, timeout=120)
    return p.returncode, p.stdout.replace(b"\r\n", b"\n")


# Reads that deliver a JPEG composite: their traces carry each line's bytes,
# which may differ a little between the two builds' JPEG decoders
# (trace_compare.py says how much).
JPEG_READS = {
    "v4_composites_jpeg_progressive.psp": {"image", "thumbnail"},
    "v5_composites_jpeg24.psp": {"thumbnail"},
    "v5_composites_jpeg8.psp": {"image", "thumbnail"},
    "v5_composites_several.psp": {"thumbnail"},
    "v5_composites_jpeg_many_scans.psp": {"image", "thumbnail"},
}


def jpeg_reads_of(path):
    """The reads (image, thumbnail) of a real file that deliver a JPEG
    composite: the last composite of each kind in its composite image bank."""
    with open(path, "rb") as f:
        data = f.read()
    u16 = lambda at: int.from_bytes(data[at:at + 2], "little")
    u32 = lambda at: int.from_bytes(data[at:at + 4], "little")
    if len(data) < 36 or not data.startswith(b"Paint Shop Pro Image File") or u16(32) == 3:
        return set()
    at = 36
    while at + 10 <= len(data) and u32(at) == 0x004B427E:
        if u16(at + 4) == 16:
            break
        at += 10 + u32(at + 6)
    else:
        return set()
    at += 10
    count = u32(at + 4)
    at += u32(at)
    kinds = []
    for _ in range(count):
        if at + 34 > len(data):
            return set()
        kinds.append("thumbnail" if u16(at + 10 + 22) == 1 else "image")
        at += 10 + u32(at + 10)
    blocks = []
    for _ in range(count):
        if at + 10 > len(data):
            break
        blocks.append(u16(at + 4))
        at += 10 + u32(at + 6)
    last = {kind: k for k, kind in enumerate(kinds)}
    return {kind for kind, k in last.items() if k < len(blocks) and blocks[k] == 18}


def commands_for(path, jpeg_reads):
    yield ("info", path)
    yield ("show", path)
    for what in ("image", "thumbnail", "layers"):
        extra = ("--bytes",) if what in jpeg_reads else ()
        yield ("trace", path, what, *extra)


with open(os.path.join(linux, "fixtures", "INDEX")) as f:
    fixtures = [line.split()[0] for line in f if line.strip()]
has_trace = subprocess.run([os.path.join(linux, "fiohost"), "trace"], capture_output=True,
                           cwd=linux).stderr.find(b"usage: fiohost trace") >= 0

compare_lines = None
try:
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from trace_compare import compare_lines  # tolerance rules of decoded JPEG lines
except ImportError:
    pass

def compare(args):
    """Runs one command on both builds; a problem as text, or None."""
    lrc, lout = host("linux", *args)
    wrc, wout = host("wine", *args)
    if lrc != wrc:
        return f"{' '.join(args)}: exit {lrc} on Linux, {wrc} under Wine"
    if lout == wout:
        return None
    if compare_lines and args[0] == "trace":
        problem = compare_lines(lout.decode(), wout.decode())
        return f"{' '.join(args)}: {problem}" if problem else None
    return f"{' '.join(args)}: output differs"


# ---- the PNG files of both hosts, pixel for pixel
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
from png_read import read_png  # noqa: E402

# Largest difference per byte allowed on pictures decoded from a JPEG composite.
JPEG_TOLERANCE = 16


def pixels_differ(a, b, tolerance):
    """A problem as text, or None: both PNGs decoded to RGBA."""
    (wa, ha, ra, _, _), (wb, hb, rb, _, _) = read_png(a), read_png(b)
    if (wa, ha) != (wb, hb):
        return f"{wa}x{ha} on Linux, {wb}x{hb} under Wine"
    worst = max((abs(p - q) for la, lb in zip(ra, rb) for pa, pb in zip(la, lb)
                 for p, q in zip(pa, pb)), default=0)
    return f"pixels differ by up to {worst}" if worst > tolerance else None


def png_jobs(name):
    stem = name.rsplit(".", 1)[0]
    yield ("convert", f"fixtures/{name}", "-o", f"{{}}/{stem}.png", "--layers"), \
        [f"{stem}.png"], "image" in JPEG_READS.get(name, ())
    yield ("image", f"fixtures/{name}", f"{{}}/{stem}.image.png"), [f"{stem}.image.png"], \
        "image" in JPEG_READS.get(name, ())
    yield ("thumbnail", f"fixtures/{name}", f"{{}}/{stem}.thumb.png"), [f"{stem}.thumb.png"], \
        "thumbnail" in JPEG_READS.get(name, ())


shutil.rmtree(os.path.join(linux, "png-compare"), ignore_errors=True)


def compare_pngs(job):
    args, outputs, jpeg = job
    runs = {}
    for which in ("linux", "wine"):
        folder = f"png-compare/{which}"
        rc, _ = host(which, *(a.format(folder) for a in args))
        runs[which] = rc
    what = " ".join(args).format("DIR")
    if runs["linux"] != runs["wine"]:
        return f"{what}: exit {runs['linux']} on Linux, {runs['wine']} under Wine"
    stem = outputs[0].rsplit(".png", 1)[0]
    layer_dir = os.path.join(linux, "png-compare", "linux", stem + ".layers")
    files = list(outputs)
    if os.path.isdir(layer_dir):
        files += [f"{stem}.layers/{n}" for n in sorted(os.listdir(layer_dir))]
    for f in files:
        a = os.path.join(linux, "png-compare", "linux", f)
        b = os.path.join(linux, "png-compare", "wine", f)
        if os.path.exists(a) != os.path.exists(b):
            return f"{what}: {f} written by one host only"
        if f.endswith(".json"):
            with open(a, "rb") as fa, open(b, "rb") as fb:
                if fa.read() != fb.read().replace(b"\r\n", b"\n"):
                    return f"{what}: {f} differs"
            continue
        if os.path.exists(a):
            problem = pixels_differ(a, b, JPEG_TOLERANCE if jpeg and "/" not in f else 0)
            if problem:
                return f"{what}: {f}: {problem}"
    return None


rc, out = host("wine", "format")
check(rc == 0 and out == host("linux", "format")[1], "format differs")
# The real files too, when they are beside the source tree.
source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
real_dir = os.path.join(os.environ.get("K32PSP_CORPUS", os.path.join(source, "..", "shared", "corpus")),
                        "files")
real = sorted(os.listdir(real_dir)) if os.path.isdir(real_dir) else []
if not real:
    print(f"wine suite: no real files in {real_dir}; only the samples are compared")
targets = [(f"fixtures/{name}", JPEG_READS.get(name, set())) for name in fixtures]
targets += [(os.path.abspath(os.path.join(real_dir, name)),
             jpeg_reads_of(os.path.join(real_dir, name))) for name in real]
jobs = [args for path, reads in targets for args in commands_for(path, reads)
        if args[0] != "trace" or has_trace]
# Wine starts slowly: the commands run side by side, the results in order.
with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
    for problem in pool.map(compare, jobs):
        if problem:
            failures.append(problem)
compared = len(jobs)
png = [job for name in fixtures for job in png_jobs(name)]
with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
    for problem in pool.map(compare_pngs, png):
        if problem:
            failures.append(problem)

# ---- a folder converted four at a time: the Windows host's child processes
# give the same summary and the same pictures as the Linux host's
batch = {}
for which in ("linux", "wine"):
    rc, out = host(which, "convert", "fixtures", "-d", f"png-compare/{which}-batch", "-j", "4")
    batch[which] = (rc, out.decode("utf-8", "replace").replace(f"png-compare/{which}-batch", "OUT")
                    .replace("\\", "/"))
check(batch["linux"] == batch["wine"], "convert of the samples' folder with -j 4: "
      f"exit {batch['linux'][0]} / {batch['wine'][0]}, summaries differ:\n{batch['wine'][1][:600]}")
for name in fixtures:
    stem = name.rsplit(".", 1)[0]
    a = os.path.join(linux, "png-compare", "linux-batch", stem + ".png")
    b = os.path.join(linux, "png-compare", "wine-batch", stem + ".png")
    if os.path.exists(a) != os.path.exists(b):
        failures.append(f"batch: {stem}.png written by one host only")
    elif os.path.exists(a):
        problem = pixels_differ(a, b, JPEG_TOLERANCE if "image" in JPEG_READS.get(name, ()) else 0)
        if problem:
            failures.append(f"batch: {stem}.png: {problem}")

# ---- the sheet of every sample: the same page from both hosts, the same pixels
# in every inlined image (within the JPEG tolerance in the sections of files
# whose reads decode a JPEG composite)
import base64  # noqa: E402

DATA = re.compile(r'src="data:image/png;base64,([^"]*)"')
pages = {}
for which in ("linux", "wine"):
    out = f"png-compare/{which}/sheet.html"
    rc, _ = host(which, "sheet", "fixtures", "-o", out)
    check(rc == 1, f"sheet of the samples: exit {rc} on {which}")
    with open(os.path.join(linux, out), encoding="utf-8") as f:
        pages[which] = f.read()
sections = {w: pages[w].split("<section ") for w in pages}
if [DATA.sub("", x) for x in sections["linux"]] != [DATA.sub("", x) for x in sections["wine"]]:
    failures.append("sheet: the two hosts' pages differ outside their images")
else:
    for n, (a, b) in enumerate(zip(sections["linux"], sections["wine"])):
        jpeg = any(name in a for name in JPEG_READS)
        for i, (pa, pb) in enumerate(zip(DATA.findall(a), DATA.findall(b))):
            files = []
            for which, data in (("linux", pa), ("wine", pb)):
                files.append(os.path.join(linux, "png-compare", which, f"sheet-{n}-{i}.png"))
                with open(files[-1], "wb") as f:
                    f.write(base64.b64decode(data))
            problem = pixels_differ(*files, JPEG_TOLERANCE if jpeg else 0)
            if problem:
                failures.append(f"sheet: section {n} image {i}: {problem}")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print(f"wine suite: tables checked, {compared} outputs of {len(fixtures)} samples and "
      f"{len(real)} real files agree across the two builds, "
      f"{len(png)} PNG commands with the same pixels, the same sheet of the samples")
