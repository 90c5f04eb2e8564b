#!/usr/bin/env python3
"""The Windows build under Wine: the DLL's tables, and the reference host's
output on every generated sample and every real file compared byte for byte
with the Linux build's: its listings, its traces with every line's bytes, the
PNG files it writes and the sheet."""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
from e2e_support import check, corpus_folder, failures, finish, wine_env  # noqa: E402

linux, win32 = (os.path.abspath(a) for a in sys.argv[1:3])
module = os.path.join(win32, "K32PSP.fio")

env = wine_env(linux)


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
# The three libraries shipped beside it hold their libraries statically: they
# import system DLLs only, and the build makes no other DLL to ship.
for name in ("kFioUtil.dll", "k32zlib.dll", "kJpgLib.dll"):
    dll = set(x.lower() for x in re.findall(r"DLL Name: (\S+)",
                                             tool("i686-w64-mingw32-objdump", "-p",
                                                  os.path.join(win32, name))))
    check(dll == {"kernel32.dll", "msvcrt.dll"}, f"{name} imports {dll}")
dlls = sorted(n for n in os.listdir(win32) if n.lower().endswith(".dll"))
check(dlls == ["k32zlib.dll", "kFioUtil.dll", "kJpgLib.dll"], f"DLLs in the Windows build: {dlls}")
rc = tool("i686-w64-mingw32-windres", "-i", module, "-J", "coff", "-O", "rc")
for text in ('101, "PSP"', '103, "Image Paint Shop Pro"', '256, "Auteur"', '257, "Titre"',
             '258, L"G\\351n\\351ral"', '259, L"Propri\\351t\\351s"', "LANGUAGE 12, 1",
             '111 DIALOG', 'FONT 8, "MS Sans Serif"', 'LTEXT "Titre :"', 'LTEXT "Auteur :"',
             "EDITTEXT 121", "EDITTEXT 122", 'BLOCK "040C04E4"',
             'VALUE "FileDescription", "PSP File I/O"', 'VALUE "InternalName", "K32PSP"',
             'VALUE "OriginalFilename", "K32PSP.FIO"'):
    check(text in rc, f"resources lack {text}")

# ---- the reference host, Linux and Windows, on every sample and real file
def host(which, *args):
    if which == "linux":
        cmd = [os.path.join(linux, "fiohost"), *args]
    else:
        cmd = ["wine", os.path.join(win32, "fiohost.exe"), *args]
    p = subprocess.run(cmd, capture_output=True, cwd=linux, env=env, timeout=300)
    return p.returncode, p.stdout.replace(b"\r\n", b"\n")


def commands_for(path):
    yield ("info", path)
    yield ("show", path)
    for what in ("image", "thumbnail", "layers"):
        yield ("trace", path, what, "--bytes")
    yield ("trace", path, "shapes")
    if "48bit" in path:  # files of 16 bits per channel: the 16-bit samples too
        for what in ("image", "thumbnail", "layers"):
            yield ("trace", path, what, "--bytes", "--depth", "16")


def png_commands_for(path, stem):
    """The commands that write PNG files, each with the name of its first file
    (`convert --layers` writes the layers into STEM.layers beside it)."""
    yield ("convert", path, "-o", f"{{}}/{stem}.png", "--layers"), f"{stem}.png"
    yield ("image", path, f"{{}}/{stem}.image.png"), f"{stem}.image.png"
    yield ("thumbnail", path, f"{{}}/{stem}.thumb.png"), f"{stem}.thumb.png"
    if "48bit" in path:  # 16-bit PNG by default; 8 bits asked for
        yield ("convert", path, "-o", f"{{}}/{stem}.d8.png", "--depth", "8"), f"{stem}.d8.png"


def compare(args):
    """Runs one command on both builds; a problem as text, or None."""
    lrc, lout = host("linux", *args)
    wrc, wout = host("wine", *args)
    if lrc != wrc:
        return f"{' '.join(args)}: exit {lrc} on Linux, {wrc} under Wine"
    if lout == wout:
        return None
    la, wa = lout.split(b"\n"), wout.split(b"\n")
    line = next((n for n, (a, b) in enumerate(zip(la, wa), 1) if a != b), min(len(la), len(wa)))
    return f"{' '.join(args)}: output differs from line {line}"


OUT = os.path.join(linux, "png-compare")


def written(which, first):
    """The files one command wrote: its first file and the layer folder beside it."""
    folder = os.path.join(OUT, which)
    files = [first] if os.path.exists(os.path.join(folder, first)) else []
    layers = os.path.join(folder, first.rsplit(".png", 1)[0] + ".layers")
    if os.path.isdir(layers):
        files += [os.path.relpath(os.path.join(layers, n), folder) for n in sorted(os.listdir(layers))]
    return files


def compare_pngs(job):
    args, first = job
    runs = {}
    for which in ("linux", "wine"):
        runs[which] = host(which, *(a.format(f"png-compare/{which}") for a in args))[0]
    what = " ".join(args).format("DIR")
    if runs["linux"] != runs["wine"]:
        return f"{what}: exit {runs['linux']} on Linux, {runs['wine']} under Wine"
    files = {which: written(which, first) for which in runs}
    if files["linux"] != files["wine"]:
        return f"{what}: files {files['linux']} on Linux, {files['wine']} under Wine"
    for f in files["linux"]:
        with open(os.path.join(OUT, "linux", f), "rb") as a, \
                open(os.path.join(OUT, "wine", f), "rb") as b:
            if a.read() != b.read():
                return f"{what}: {f} differs"
    return None


with open(os.path.join(linux, "fixtures", "INDEX")) as f:
    fixtures = [line.split()[0] for line in f if line.strip()]

rc, out = host("wine", "format")
check(rc == 0 and out == host("linux", "format")[1], "format differs")
# The real files too, when they are beside the source tree.
real_dir = os.path.join(corpus_folder(), "files")
real = sorted(os.listdir(real_dir)) if os.path.isdir(real_dir) else []
if not real:
    print(f"wine suite: no real files in {real_dir}; only the samples are compared")
# (path, stem of its PNG files): the real files' stems apart from the samples'.
targets = [(f"fixtures/{name}", name.rsplit(".", 1)[0]) for name in fixtures]
targets += [(os.path.abspath(os.path.join(real_dir, name)), "real-" + name.rsplit(".", 1)[0])
            for name in real]
jobs = [args for path, _ in targets for args in commands_for(path)]
png = [job for path, stem in targets for job in png_commands_for(path, stem)]
shutil.rmtree(OUT, ignore_errors=True)
# Wine starts slowly: the commands run side by side, the results in order.
with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
    for problem in list(pool.map(compare, jobs)) + list(pool.map(compare_pngs, png)):
        if problem:
            failures.append(problem)

# ---- a folder converted four at a time: the Windows host's child processes
# give the same summary and the same files as the Linux host's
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
        with open(a, "rb") as fa, open(b, "rb") as fb:
            if fa.read() != fb.read():
                failures.append(f"batch: {stem}.png differs")

# ---- the sheet of the samples and of the real files: the same page
sheets = [("fixtures", 1, "samples")]
if real:
    sheets.append((real_dir, None, "real files"))
for folder, want, what in sheets:
    pages = {}
    for which in ("linux", "wine"):
        out = f"png-compare/{which}/sheet-{what.replace(' ', '-')}.html"
        rc, _ = host(which, "sheet", folder, "-o", out)
        if want is not None:
            check(rc == want, f"sheet of the {what}: exit {rc} on {which}")
        # The index, and the pages and pictures beside it.
        files = os.path.join(linux, out[:-5] + ".files")
        beside = sorted(os.listdir(files)) if os.path.isdir(files) else []
        pages[which] = (rc, open(os.path.join(linux, out), "rb").read(), beside,
                        [open(os.path.join(files, n), "rb").read() for n in beside])
    check(pages["linux"] == pages["wine"], f"sheet of the {what}: the two hosts' pages differ")

finish(f"wine suite: tables checked; {len(jobs)} listings and traces and {len(png)} PNG commands "
       f"on {len(fixtures)} samples and {len(real)} real files, and their sheets, byte for byte "
       f"the same on both builds")
