#!/usr/bin/env python3
"""A batch whose workers crash and hang, on both hosts: a folder of samples
with three planted files, converted through the test's stand-in module
(planted_fault.fio, which crashes on a file named planted-crash, never
returns on one named planted-hang and makes the host crash on one named
planted-host-crash) with one worker, so that every file after a planted one
is converted only by a worker started in its place, and with four started
side by side. The planted files fail with their reason, naming the module or
the host, in the summary and the report; every other file is converted, to
the same PNG as a batch through the module itself; the exit code is 1. With
a Windows build, the same under Wine, with the same summary as the Linux
host's."""
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import check, finish, wine_env  # noqa: E402

build = os.path.abspath(sys.argv[1])
win32 = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
fx = os.path.join(build, "fixtures")
top = os.path.join(build, "batch-workers-e2e")
shutil.rmtree(top, ignore_errors=True)
inputs = os.path.join(top, "in")
os.makedirs(inputs)
SAMPLES = ["v3_grey.psp", "v5_every_layer_kind.psp", "v7_groups.psp", "v8_48bit_rle.psp"]
for name in SAMPLES:
    shutil.copy(os.path.join(fx, name), os.path.join(inputs, name))
# Larger files go first, then by name: the one worker meets the planted
# files (copies of v3_grey) before three of the samples.
for planted in ("planted-crash.psp", "planted-hang.psp", "planted-host-crash.psp"):
    shutil.copy(os.path.join(fx, "v3_grey.psp"), os.path.join(inputs, planted))
LIMIT = "5"
EXPECTED = {
    "planted-crash.psp": "the module crashed on this file",
    "planted-hang.psp": f"the module was stopped after {LIMIT} s on this file (--time-limit)",
    "planted-host-crash.psp": "the host crashed on this file",
}


def convert(command, env, module, out, folder_arg, out_arg, report_arg, workers="1"):
    """Runs one batch; its exit code and summary, with the folders' names as IN and OUT."""
    args = [*command, *(["--module", module] if module else []), "convert", folder_arg,
            "-d", out_arg, "-j", workers, "--time-limit", LIMIT, "--report", report_arg]
    p = subprocess.run(args, capture_output=True, env=env, timeout=300)
    text = p.stdout.decode("utf-8", "replace").replace(folder_arg, "IN").replace(out_arg, "OUT")
    return p.returncode, text.replace("\\", "/").replace("\r\n", "\n")


def check_batch(which, command, env, planted_module, to_host, workers="1"):
    """The planted batch and a plain one through the module itself; the
    planted batch's summary."""
    which = which if workers == "1" else f"{which} -j {workers}"
    out = os.path.join(top, which.replace(" ", ""))
    plain = out + "-plain"
    rc, summary = convert(command, env, planted_module, out, to_host(inputs), to_host(out),
                          to_host(os.path.join(out, "report.jsonl")), workers)
    check(rc == 1, f"{which}: exit {rc} for a batch with planted files, not 1:\n{summary}")
    for planted, why in EXPECTED.items():
        check(f"failed    IN/{planted}: {why}\n" in summary,
              f"{which}: {planted} not reported as '{why}':\n{summary}")
    check(f"{len(SAMPLES) + len(EXPECTED)} files: {len(SAMPLES)} converted, 0 partial, "
          f"{len(EXPECTED)} failed" in summary,
          f"{which}: the samples after the planted files were not all converted:\n{summary}")
    lines = [json.loads(line) for line in open(os.path.join(out, "report.jsonl"))]
    status = {os.path.basename(e["input"]): (e["status"], e["message"]) for e in lines}
    check(len(lines) == len(SAMPLES) + len(EXPECTED), f"{which}: {len(lines)} report lines")
    for planted, why in EXPECTED.items():
        check(status.get(planted) == ("failed", why), f"{which}: report of {planted}: "
              f"{status.get(planted)}")
    rc, _ = convert(command, env, None, plain, to_host(inputs), to_host(plain),
                    to_host(os.path.join(plain, "report.jsonl")))
    for name in SAMPLES:
        png = name.rsplit(".", 1)[0] + ".png"
        a, b = os.path.join(out, png), os.path.join(plain, png)
        same = (os.path.exists(a) and os.path.exists(b) and
                open(a, "rb").read() == open(b, "rb").read())
        check(same, f"{which}: {png} after the planted files is not the PNG of a plain batch")
    return summary


linux = check_batch("linux", [os.path.join(build, "fiohost")], None,
                    os.path.join(build, "planted_fault.fio"), lambda p: p)
# Four workers at once (on Windows started side by side, each inheriting its
# own pipes only): a crash is still seen as the worker's end.
check(check_batch("linux", [os.path.join(build, "fiohost")], None,
                  os.path.join(build, "planted_fault.fio"), lambda p: p, "4") == linux,
      "linux: the summary with four workers differs from one worker's")
if win32:
    def to_wine(path):
        return "Z:" + path.replace("/", "\\")
    wine = check_batch("wine", ["wine", os.path.join(win32, "fiohost.exe")], wine_env(build),
                       to_wine(os.path.join(win32, "planted_fault.fio")), to_wine)
    check(check_batch("wine", ["wine", os.path.join(win32, "fiohost.exe")], wine_env(build),
                      to_wine(os.path.join(win32, "planted_fault.fio")), to_wine, "4") == wine,
          "wine: the summary with four workers differs from one worker's")
    check(wine == linux, f"the two hosts' summaries differ:\n{linux}\n---\n{wine}")

finish("batch workers: a module's crash and hang and a host's crash each failed their file "
       "alone, named as the module's or the host's; the replaced worker "
       "converted the rest" + (", on both hosts" if win32 else ""))
