#!/usr/bin/env python3
"""The host under crafted files: small files that declare huge canvases,
layers and masks, many groups, deep nesting, many layers, layers waiting for
a palette that never comes (tests/support/crafted_cases.cpp, written by
make_crafted), and the fuzzer's host findings in tests/regress. One table of
command lines: each either succeeds within its work bound or is refused with
its message and exit 1; never an abort. The work bound is the test's own
measure of the run, its peak resident memory and its time: a fixed part, a
part per byte of the file, and a part per pixel the table allows the host to
hold (the canvas the user asked for). With a Windows build the table runs
under Wine too, with the same exit codes and the same bounds: the peak is
the largest of the host's process and every process it started (convert's
worker among them, which Wine starts detached from the host)."""
import concurrent.futures
import ctypes
import os
import shutil
import subprocess
import sys
import threading
import time


def orphans_left(pid):
    """The processes still below this one other than Wine's server (which
    outlives the run on purpose), once the program `pid` ended."""
    left = []
    for task in os.listdir(f"/proc/{os.getpid()}/task"):
        try:
            with open(f"/proc/{os.getpid()}/task/{task}/children") as f:
                children = [int(c) for c in f.read().split()]
        except OSError:
            continue
        for child in children:
            try:
                with open(f"/proc/{child}/comm") as f:
                    if not f.read().startswith("wineserver"):
                        left.append(child)
            except OSError:
                pass
    return left


def peak_of_child():
    """--peak FILE PROGRAM ARGS...: runs the program from this small process
    (a child forked from the big test process would start with that one's
    resident size) and writes to FILE the largest peak resident kilobytes of
    the program and of every process it started. A worker that Wine starts
    detached from the host (its parent's parent exits at once) is orphaned:
    as their subreaper, this process waits for it too."""
    out, args = sys.argv[2], sys.argv[3:]
    PR_SET_CHILD_SUBREAPER = 36
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit(f"--peak: prctl(PR_SET_CHILD_SUBREAPER): {os.strerror(ctypes.get_errno())}")
    pid = os.fork()
    if pid == 0:
        try:
            os.execvp(args[0], args)
        finally:
            os._exit(127)
    peak, status, waited = 0, None, time.monotonic()
    while True:
        # The program first; then the orphans it left, for up to 10 s after
        # its end (a worker ends as the host does).
        try:
            done, code, usage = os.wait4(-1, 0 if status is None else os.WNOHANG)
        except ChildProcessError:
            break
        if done:
            peak = max(peak, usage.ru_maxrss)
            if done == pid:
                status, waited = code, time.monotonic()
            continue
        if not orphans_left(pid) or time.monotonic() - waited > 10:
            break
        time.sleep(0.01)
    with open(out, "w") as f:
        f.write(str(peak))
    code = os.waitstatus_to_exitcode(status)
    sys.exit(code if code >= 0 else 128 - code)


if len(sys.argv) > 1 and sys.argv[1] == "--peak":
    peak_of_child()
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import SOURCE, check, finish, wine_env  # noqa: E402

build = os.path.abspath(sys.argv[1])
win32 = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
top = os.path.join(build, "crafted-e2e")
files = os.path.join(top, "files")
shutil.rmtree(top, ignore_errors=True)
os.makedirs(files)
subprocess.run([os.path.join(build, "make_crafted"), files], check=True, stdout=subprocess.DEVNULL)
for name in ("canvas_of_width_0_with_a_composite.psp",):
    shutil.copy(os.path.join(SOURCE, "tests", "regress", name), files)

MiB = 1 << 20
# The work bound: fixed, per byte of the file, per pixel allowed.
FIXED_BYTES, BYTES_PER_FILE_BYTE, BYTES_PER_PIXEL = 96 * MiB, 4096, 16
# Generous in time: the machine may be shared, and Wine starts slowly.
FIXED_SECONDS, SECONDS_PER_FILE_BYTE, SECONDS_PER_PIXEL = 60.0, 500e-6, 200e-9
# What a refusal says, by the limit it meets.
AREA = "is beyond the host's limit of 134217728 pixels (--limit area=N or FIOHOST_MAX_AREA raises it)"
TALL = "is taller than the host's limit of 32768 pixels (--limit height=N or FIOHOST_MAX_HEIGHT raises it)"
MEMORY = "would take the pixels held for this file past the host's limit of 67108864 bytes"
K = 1024 * 1024

# file, arguments after it ({out}: an output in the run's folder), pixels
# the host may hold (the canvas asked for) and pixels the module delivers
# (the layers' rectangles), environment, and None (succeeds) or the
# message's text (exit 1).
TABLE = [
    ("canvas_16384_tiny_layer.psp", ["convert", "{f}", "{out}.png"], 0, 0, {},
     "the canvas (16384 x 16384) " + AREA),
    ("canvas_16384_tiny_layer.psp", ["convert", "{f}", "{out}.png"], 256 * K, 0,
     {"FIOHOST_MAX_AREA": "128K"}, "the canvas (16384 x 16384) is beyond the host's limit of 131072"),
    ("canvas_30000.psp", ["show", "{f}"], 0, 0, {}, "the canvas (30000 x 30000) " + AREA),
    ("canvas_30000.psp", ["sheet", "{f}", "-o", "{out}.html"], 0, 0, {}, ""),
    ("canvas_30000.psp", ["image", "{f}", "{out}.png"], 0, 0, {}, "the image (30000 x 30000) " + AREA),
    ("canvas_30000.psp", ["convert", "{f}", "{out}.png", "--layers"], 0, 0, {},
     "the canvas (30000 x 30000) " + AREA),
    ("canvas_8192_tiny_layer.psp", ["convert", "{f}", "{out}.png"], 64 * K, 64 * K, {}, None),
    ("layer_1x50000000.psp", ["convert", "{f}", "{out}.png"], 0, 0, {},
     "layer 1 (1 x 50000000) " + TALL),
    ("layer_1x50000000.psp", ["layers", "{f}", "{out}"], 0, 0, {}, "layer 1 (1 x 50000000) " + TALL),
    ("layer_1x50000000.psp", ["trace", "{f}", "layers", "--bytes"], 0, 0, {},
     "layer 1 (1 x 50000000) " + TALL),
    ("layer_1x30000.psp", ["convert", "{f}", "{out}.png", "--layers"], 30000, 30000, {}, None),
    # Within raised limits, a layer PNG cannot hold: libpng's limit named.
    ("layer_1x1500000.psp", ["--limit", "height=2M", "convert", "{f}", "{out}.png", "--layers"],
     6 * K, 1536 * 1024, {},
     "layer 1: its 1500000 rows are more than libpng writes (its limit is 1000000)"),
    # The same named by `layers`, exit 1 as convert's (one row: held cheaply).
    ("layer_1500000x1.psp", ["--limit", "width=2M", "layers", "{f}", "{out}"], 1536 * 1024, 1536 * 1024,
     {}, "01.png: its 1500000 columns are more than libpng writes (its limit is 1000000)"),
    ("layer_16384_on_1.psp", ["convert", "{f}", "{out}.png", "--layers"], 0, 0, {},
     "layer 1 (16384 x 16384) " + AREA),
    ("layer_16384_on_1.psp", ["show", "{f}"], 0, 0, {}, "layer 1 (16384 x 16384) " + AREA),
    ("layer_4096_on_1.psp", ["convert", "{f}", "{out}.png"], 16 * K, 16 * K, {}, None),
    ("layer_4096_on_1.psp", ["trace", "{f}", "layers", "--bytes"], 0, 16 * K, {}, None),
    ("mask_20000.psp", ["convert", "{f}", "{out}.png"], 0, 0, {},
     "the user mask of layer 1 (20000 x 20000) " + AREA),
    ("mask_2000.psp", ["convert", "{f}", "{out}.png", "--layers"], 4 * K, 4 * K, {}, None),
    ("groups_20_8192.psp", ["convert", "{f}", "{out}.png"], 64 * K, 64 * K, {}, None),
    ("groups_200_8192.psp", ["convert", "{f}", "{out}.png"], 64 * K, 64 * K, {}, None),
    ("nested_5_16384.psp", ["convert", "{f}", "{out}.png"], 0, 0, {},
     "the canvas (16384 x 16384) " + AREA),
    ("nested_5_8192.psp", ["convert", "{f}", "{out}.png"], 64 * K, 64 * K, {}, None),
    ("nested_60_4096.psp", ["convert", "{f}", "{out}.png"], 16 * K, 16 * K, {}, None),
    ("layers_200_4096.psp", ["layers", "{f}", "{out}"], 0, 0, {"FIOHOST_MAX_MEMORY": "64M"},
     MEMORY),
    ("layers_200_4096.psp", ["convert", "{f}", "{out}.png", "--layers"], 0, 0,
     {"FIOHOST_MAX_MEMORY": "64M"}, MEMORY),
    ("layers_20_1024.psp", ["convert", "{f}", "{out}.png", "--layers"], 20 * K, 20 * K, {}, None),
    ("no_palette_150_2048.psp", ["convert", "{f}", "{out}.png"], 8 * K, 604 * K, {}, None),
    ("no_palette_150_2048.psp", ["show", "{f}"], 8 * K, 604 * K, {}, None),
    ("no_palette_10_512.psp", ["convert", "{f}", "{out}.png"], K, 3 * K, {}, None),
    ("v3_empty_channels_38000.psp", ["trace", "{f}", "image", "--bytes"], 0, 0, {}, None),
    ("v3_empty_channels_2000.psp", ["image", "{f}", "{out}.png"], 0, 0, {}, None),
    ("v3_empty_channels_38000.psp", ["show", "{f}"], 0, 0, {}, None),
    ("canvas_of_width_0_with_a_composite.psp", ["convert", "{f}", "{out}.png"], 0, 0, {},
     "composite: nothing delivered"),
]


def host_command(which):
    if which == "linux":
        env = dict(os.environ)
        # The sanitizers' quarantine keeps freed blocks resident: small, so
        # that the peak is the host's own.
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "quarantine_size_mb=16"]))
        return [os.path.join(build, "fiohost")], env
    return ["wine", os.path.join(win32, "fiohost.exe")], wine_env(build)


def measured(args, env, cwd):
    """Runs args; its exit code, what it said (standard error and the end of
    standard output, which goes to a file: a trace can be large), seconds and
    peak resident bytes, as the kernel counts them."""
    t0 = time.monotonic()
    peak, printed = os.path.join(cwd, "peak"), os.path.join(cwd, "stdout")
    args = [sys.executable, os.path.abspath(__file__), "--peak", peak] + args
    with open(printed, "wb") as out:
        p = subprocess.Popen(args, stdout=out, stderr=subprocess.PIPE, env=env, cwd=cwd)
        timer = threading.Timer(300, p.kill)
        timer.start()
        err = p.stderr.read()
        rc = p.wait()
        timer.cancel()
    with open(printed, "rb") as f:
        f.seek(max(0, os.path.getsize(printed) - 4096))
        said = err + f.read()
    with open(peak) as f:
        kilobytes = int(f.read())
    return rc, said.decode(errors="replace"), time.monotonic() - t0, kilobytes * 1024


def run_case(which, number, case):
    name, words, held, delivered, extra, want = case
    folder = os.path.join(top, which, str(number))
    os.makedirs(folder)
    path = os.path.join(files, name)
    args = [w.replace("{f}", path).replace("{out}", os.path.join(folder, "out")) for w in words]
    program, env = host_command(which)
    env.update(extra)
    rc, err, seconds, peak = measured(program + args, env, folder)
    what = f"{which}: fiohost {' '.join(words)} on {name}"
    if want is None:
        check(rc == 0, f"{what}: exit {rc}, want 0 ({err.strip()[-300:]})")
    else:
        check(rc == 1, f"{what}: exit {rc}, want 1 ({err.strip()[-300:]})")
        check(want in err, f"{what}: message {err.strip()[-300:]!r} lacks {want!r}")
    size = os.path.getsize(path)
    memory = FIXED_BYTES + BYTES_PER_FILE_BYTE * size + BYTES_PER_PIXEL * held
    limit = FIXED_SECONDS + SECONDS_PER_FILE_BYTE * size + SECONDS_PER_PIXEL * delivered
    check(peak <= memory, f"{what}: peak {peak / MiB:.0f} MiB beyond its bound {memory / MiB:.0f} MiB")
    check(seconds <= limit, f"{what}: {seconds:.1f} s beyond its bound {limit:.1f} s")
    return rc, err.replace(win32 or "\0", "").replace(build, ""), seconds, peak


hosts = ["linux"] + (["wine"] if win32 else [])
results = {}
for which in hosts:
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        results[which] = list(pool.map(lambda nc: run_case(which, *nc), enumerate(TABLE)))
    for case, (rc, _, seconds, peak) in zip(TABLE, results[which]):
        print(f"[ {which:5} ] {case[0]:40} {case[1][0]:8} exit {rc}  {seconds:6.2f} s  "
              f"{peak / MiB:6.0f} MiB")
if win32:
    for case, linux, wine in zip(TABLE, results["linux"], results["wine"]):
        check(linux[0] == wine[0],
              f"{case[0]} {case[1][0]}: exit {linux[0]} on Linux, {wine[0]} under Wine")
finish(f"crafted files: {len(TABLE)} command lines on {', '.join(hosts)}, each within its work bound")
