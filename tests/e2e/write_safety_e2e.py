#!/usr/bin/env python3
"""Prepared folders, on both hosts: links at outputs, at output folders, at
inputs and in the temporary folder; existing files; read-only folders;
Windows device names; names that a terminal would obey. For every case the
whole folder is taken before and after the run: nothing may appear outside
the outputs the case allows, nothing may change that the user did not name,
and no temporary file may be left. With a Windows build the table runs
under Wine too (the cases that need a Linux file system, Linux only)."""
import hashlib
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import check, failures, finish, wine_env  # noqa: E402

build = os.path.abspath(sys.argv[1])
win32 = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
fx = os.path.join(build, "fixtures")
top = os.path.join(build, "write-safety-e2e")
A = os.path.join(fx, "v3_grey.psp")
PSP = open(A, "rb").read()
# Layer names a terminal would obey: an escape sequence; CR, LF and a tab.
NAMED = (open(os.path.join(fx, "v3_three_layers_rle.psp"), "rb").read()
         .replace(b"Middle", b"\x1b[31mX").replace(b"Hidden top", b"a\r\nb\tc\x9b2Jd"))
assert len(NAMED) == os.path.getsize(os.path.join(fx, "v3_three_layers_rle.psp"))


def put(folder, name, data=PSP):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def link(folder, name, target):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    os.symlink(target, path)


def read_only(folder, name):
    """A folder no one may write: immutable for root (who may write any
    folder), mode 555 for anyone else."""
    path = os.path.join(folder, name)
    os.makedirs(path)
    if os.geteuid() == 0:
        subprocess.run(["chattr", "+i", path], check=True)
    else:
        os.chmod(path, 0o555)


def writable_again(folder):
    for root, dirs, _ in os.walk(folder):
        for d in dirs:
            p = os.path.join(root, d)
            if os.geteuid() == 0:
                subprocess.run(["chattr", "-i", p], capture_output=True)
            elif not os.path.islink(p):
                os.chmod(p, 0o755)


def snapshot(folder):
    """Every name under folder (links not followed): a link's target, a
    file's digest, or 'folder'."""
    seen = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            p = os.path.join(root, name)
            rel = os.path.relpath(p, folder)
            if os.path.islink(p):
                seen[rel] = "link " + os.readlink(p)
            elif os.path.isdir(p):
                seen[rel] = "folder"
            else:
                seen[rel] = hashlib.sha256(open(p, "rb").read()).hexdigest()
    return seen


# Temporary files of the host's naming in an output folder: one a killed
# run left (untouched for an hour: removed), one just written (kept: its
# writer may be about to rename it), one a live process holds locked (Linux:
# kept), and names of another pattern or links (kept).
HOLDERS = []


def leftovers(folder, hold):
    put(folder, "in/a.psp")
    for name in (".a.png.0123abcd.part", ".b.png.89abcdef.part", ".a.png.part", ".a.png.0123ABCD.part",
                 ".c.png.00112233.part"):
        put(folder, "out/" + name, b"left")
    link(folder, "out/.d.png.44556677.part", "../in/a.psp")
    old = os.path.getmtime(os.path.join(folder, "in/a.psp")) - 3600
    for name in (".a.png.0123abcd.part", ".a.png.part", ".a.png.0123ABCD.part", ".c.png.00112233.part"):
        os.utime(os.path.join(folder, "out", name), (old, old))
    if hold:
        HOLDERS.append(subprocess.Popen(
            [sys.executable, "-c", "import fcntl, sys, time\n"
             "f = open(sys.argv[1], 'rb'); fcntl.flock(f, fcntl.LOCK_EX)\n"
             "print('held', flush=True); time.sleep(120)",
             os.path.join(folder, "out/.c.png.00112233.part")], stdout=subprocess.PIPE))
        HOLDERS[-1].stdout.readline()
    else:
        os.remove(os.path.join(folder, "out/.c.png.00112233.part"))


def stdin_links(folder):
    """The names a copy of standard input once had (fiohost-stdin-PID.psp),
    planted as links to a victim for the next process ids."""
    put(folder, "outside/victim", b"keep")
    base = os.getpid()
    for pid in range(base, base + 400):
        link(folder, f"tmp/fiohost-stdin-{pid}.psp", "../outside/victim")


# Each case: name; the hosts it runs on; how its folder is prepared; the
# arguments; stdin; the exit code (one, or per host); a text the output
# must hold (per host, None: not checked); the names the run may create or
# change (a name, or a folder ending in '/'); extra environment.
CASES = [
    ("a link at an output the host names", ("linux", "wine"),
     lambda d: (put(d, "in/x.psp"), put(d, "outside/victim.png", b"keep"),
                link(d, "in/x.png", "../outside/victim.png")),
     ["convert", "in"], None, 3,
     "error     in/x.psp: cannot write in/x.png: it is a symbolic link", [], {}),
    ("a link at a folder below -d", ("linux", "wine"),
     lambda d: (put(d, "in/sub/a.psp"), put(d, "outside/keep", b"keep"),
                link(d, "out/sub", "../outside")),
     ["convert", "in", "-d", "out"], None, 3, "cannot write out/sub/a.png: out/sub is a symbolic link",
     [], {}),
    ("a link at the layers folder", ("linux", "wine"),
     lambda d: (put(d, "in/a.psp"), put(d, "outside/keep/01.png", b"keep"),
                link(d, "in/a.layers", "../outside/keep")),
     ["convert", "in/a.psp", "--layers"], None, 3,
     "cannot write in/a.layers: it is a symbolic link", [], {}),
    ("an input through a link, beside it, with --layers", ("linux", "wine"),
     lambda d: (put(d, "deep/real.psp"), put(d, "deep/real.png", b"keep"),
                put(d, "deep/real.layers/01.png", b"keep"),
                link(d, "in/sub/evil.psp", "../../deep/real.psp")),
     ["convert", "in", "--layers"], None, 0, "converted in/sub/evil.psp -> in/sub/evil.png",
     ["in/sub/evil.png", "in/sub/evil.layers/"], {}),
    ("an input through a link, into -d", ("linux", "wine"),
     lambda d: (put(d, "deep/real.psp"), put(d, "deep/real.png", b"keep"),
                link(d, "in/sub/evil.psp", "../../deep/real.psp")),
     ["convert", "in", "-d", "out", "--layers"], None, 0,
     "converted in/sub/evil.psp -> out/sub/evil.png", ["out/"], {}),
    ("-o names a link: written through, as asked", ("linux", "wine"),
     lambda d: (put(d, "in/a.psp"), put(d, "outside/target.png", b"old"),
                link(d, "named.png", "outside/target.png")),
     ["convert", "in/a.psp", "-o", "named.png"], None, 0, "converted in/a.psp -> named.png",
     ["outside/target.png"], {}),
    ("-o names a link to the input", ("linux", "wine"),
     lambda d: (put(d, "in/a.psp"), link(d, "named.png", "in/a.psp")),
     ["convert", "in/a.psp", "-o", "named.png"], None, 2,
     "fiohost: named.png is the input in/a.psp itself", [], {}),
    ("-o names an existing file: replaced, as asked", ("linux", "wine"),
     lambda d: (put(d, "in/a.psp"), put(d, "named.png", b"old")),
     ["convert", "in/a.psp", "-o", "named.png"], None, 0, "converted in/a.psp -> named.png",
     ["named.png"], {}),
    ("an input is never an output; an earlier output is replaced", ("linux", "wine"),
     lambda d: (put(d, "in/a.psp"), put(d, "in/a.png"), put(d, "in/b.psp"),
                put(d, "in/b.png", b"earlier output")),
     ["convert", "in/a.psp", "in/a.png", "in/b.psp"], None, 0,
     "(renamed: in/a.png is an input)", ["in/a.psp.png", "in/a.png.png", "in/b.png"], {}),
    ("standard input beside planted links in the temporary folder", ("linux",),
     stdin_links, ["convert", "-", "-d", "out"], A, 0, "converted - -> out/stdin.png", ["out/"],
     {"TMPDIR": "tmp"}),
    ("standard input", ("linux", "wine"), lambda d: None,
     ["convert", "-", "-d", "out"], A, 0, "converted - -> out/stdin.png", ["out/"], {}),
    ("a read-only output folder", ("linux", "wine"),
     lambda d: (put(d, "in/a.psp"), read_only(d, "ro")),
     ["convert", "in/a.psp", "-d", "ro"], None, 3, "error     in/a.psp: cannot write ro/a.png: ", [],
     {}),
    ("a read-only folder for the sheet's pages", ("linux", "wine"),
     lambda d: (put(d, "in/a.psp"), put(d, "in/b.psp"), read_only(d, "s.files")),
     ["sheet", "in", "-o", "s.html"], None, 3, "fiohost: cannot write s.files/0001.html: ", [], {}),
    ("Windows device names in a folder", ("linux", "wine"),
     lambda d: [put(d, "in/" + n) for n in ("CON.psp", "nul.psp", "com1.psp", "LPT9.psp",
                                             "aux", "ok.psp")],
     ["convert", "in", "-d", "out"], None, 0,
     {"linux": "6 files: 6 converted",
      "wine": "skipped   in/CON.psp: its name opens the device CON on Windows, not the file"},
     ["out/"], {}),
    ("a link to a folder inside the input folder; a link to nothing", ("linux",),
     lambda d: (put(d, "in/a.psp"), put(d, "outside/b.psp"), link(d, "in/sub", "../outside"),
                link(d, "in/gone.psp", "../nothing.psp")),
     ["convert", "in", "-d", "out", "--report", "r.jsonl"], None, 0,
     "skipped   in/gone.psp: a link to nothing\n"
     "skipped   in/sub: a link to a folder, not followed (name the folder, or the link, to "
     "convert what it holds)\n1 file: 1 converted, 0 partial, 0 failed, 0 input/output errors; "
     "2 other files skipped", ["out/", "r.jsonl"], {}),
    ("a link to a folder inside the input folder", ("wine",),
     lambda d: (put(d, "in/a.psp"), put(d, "outside/b.psp"), link(d, "in/sub", "../outside")),
     ["convert", "in", "-d", "out", "--report", "r.jsonl"], None, 0,
     "skipped   in/sub: a link to a folder, not followed (name the folder, or the link, to "
     "convert what it holds)\n1 file: 1 converted", ["out/", "r.jsonl"], {}),
    ("a link to a folder named as the input: followed", ("linux", "wine"),
     lambda d: (put(d, "outside/b.psp"), link(d, "in", "outside")),
     ["convert", "in", "-d", "out"], None, 0, "converted in/b.psp -> out/b.png", ["out/"], {}),
    ("temporary files killed runs left in the output folder", ("linux",),
     lambda d: leftovers(d, True), ["convert", "in/a.psp", "-d", "out"], None, 0,
     "converted in/a.psp -> out/a.png", ["out/a.png", "out/.a.png.0123abcd.part"], {}),
    ("temporary files killed runs left in the output folder", ("wine",),
     lambda d: leftovers(d, False), ["convert", "in/a.psp", "-d", "out"], None, 0,
     "converted in/a.psp -> out/a.png", ["out/a.png", "out/.a.png.0123abcd.part"], {}),
    ("-o names a Windows device", ("linux", "wine"),
     lambda d: put(d, "in/a.psp"), ["convert", "in/a.psp", "-o", "NUL.png"], None,
     {"linux": 0, "wine": 3},
     {"linux": "converted in/a.psp -> NUL.png",
      "wine": "error     in/a.psp: cannot write NUL.png: its name opens the device NUL on "
              "Windows, not a file"}, ["NUL.png"], {}),
    ("names a terminal would obey, in a folder's files", ("linux",),
     lambda d: (put(d, "in/e\x1b[2Jvil\n.psp"), put(d, "in/caf\udce9.psp")),
     ["convert", "in", "-d", "out", "--report", "r.jsonl"], None, 0,
     "converted in/e\\e[2Jvil\\n.psp -> out/e\\e[2Jvil\\n.png", ["out/", "r.jsonl"], {}),
    ("layer names a terminal would obey", ("linux", "wine"),
     lambda d: put(d, "named.psp", NAMED),
     ["show", "named.psp"], None, 0, "\\e[31mX", [], {}),
    ("layer names in the sheet", ("linux", "wine"),
     lambda d: put(d, "named.psp", NAMED),
     ["sheet", "named.psp", "-o", "s.html"], None, 0, "s.html: 1 files", ["s.html"], {}),
]


def host_command(which):
    if which == "linux":
        return [os.path.join(build, "fiohost")], dict(os.environ)
    return ["wine", os.path.join(win32, "fiohost.exe")], wine_env(build)


def allowed(rel, may):
    return any(rel == m or (m.endswith("/") and (rel + "/").startswith(m)) for m in may)


def run_case(which, case):
    name, hosts, prepare, args, stdin, want_rc, text, may, env_extra = case
    folder = os.path.join(top, which, name.replace(" ", "-").replace(",", "").replace(":", ""))
    os.makedirs(folder)
    prepare(folder)
    before = snapshot(folder)
    command, env = host_command(which)
    for key, value in env_extra.items():
        env[key] = os.path.join(folder, value)
    data = open(stdin, "rb").read() if stdin else b""
    p = subprocess.run(command + args, input=data, capture_output=True, cwd=folder, env=env,
                       timeout=300)
    after = snapshot(folder)
    what = f"{which}: {name}: fiohost {' '.join(args)!r}"
    want = want_rc[which] if isinstance(want_rc, dict) else want_rc
    out = p.stdout.replace(b"\r\n", b"\n")
    err = p.stderr.replace(b"\r\n", b"\n")
    check(p.returncode == want, f"{what}: exit {p.returncode}, not {want} ({err[:300]!r})")
    expected = text[which] if isinstance(text, dict) else text
    shown = out + err
    check(expected is None or expected.encode() in shown,
          f"{what}: {expected!r} not in {shown[:600]!r}")
    # What a terminal gets: no escape, no bare CR, valid UTF-8.
    check(b"\x1b" not in shown and b"\r" not in shown, f"{what}: control characters shown raw")
    try:
        shown.decode("utf-8")
    except UnicodeDecodeError as e:
        failures.append(f"{what}: output is not UTF-8: {e}")
    for rel, state in after.items():
        if rel not in before:
            check(allowed(rel, may), f"{what}: {rel} written")
        elif before[rel] != state:
            check(allowed(rel, may), f"{what}: {rel} changed ({before[rel]} -> {state})")
        check(not rel.endswith(".part") or rel in before, f"{what}: temporary file {rel} left")
    for rel in before:
        check(rel in after or allowed(rel, may), f"{what}: {rel} removed")
    return folder, p


# A run that was stopped may have left its read-only folders behind.
if os.path.isdir(top):
    writable_again(top)
shutil.rmtree(top, ignore_errors=True)
hosts = ["linux"] + (["wine"] if win32 else [])
for which in hosts:
    for case in CASES:
        if which not in case[1]:
            continue
        folder, p = run_case(which, case)
        name = case[0]
        if name.startswith("names a terminal") and os.path.exists(os.path.join(folder, "r.jsonl")):
            # The report: valid UTF-8 JSON, a name that is not UTF-8 as U+FFFD.
            raw = open(os.path.join(folder, "r.jsonl"), "rb").read()
            try:
                inputs = sorted(json.loads(line)["input"] for line in raw.decode("utf-8").splitlines())
                check(inputs == ["in/caf\ufffd.psp", "in/e\x1b[2Jvil\n.psp"], f"report inputs {inputs}")
            except (UnicodeDecodeError, ValueError) as e:
                failures.append(f"{which}: report is not UTF-8 JSON: {e}")
            check(b"in/caf\\xe9.psp" in p.stdout, f"{which}: Latin-1 name shown {p.stdout!r}")
        if name == "layer names a terminal would obey":
            check(b"a\\r\\nb\\tc" in p.stdout, f"{which}: CR LF tab in a layer name: {p.stdout!r}")
        if name == "layer names in the sheet":
            html = open(os.path.join(folder, "s.html"), "rb").read()
            check(b"\x1b" not in html and b"a\\r\\nb\\tc" in html, f"{which}: sheet names")
        if name == "temporary files killed runs left in the output folder":
            left = sorted(n for n in os.listdir(os.path.join(folder, "out")) if n.endswith(".part"))
            kept = [".a.png.0123ABCD.part", ".a.png.part", ".b.png.89abcdef.part",
                    ".d.png.44556677.part"] + ([".c.png.00112233.part"] if which == "linux" else [])
            check(left == sorted(kept), f"{which}: temporary files after the run: {left}")
        if name.startswith("a link to a folder inside") and which == "linux":
            lines = [json.loads(line) for line in open(os.path.join(folder, "r.jsonl"))]
            skipped = sorted((e["input"], e["status"]) for e in lines if e["status"] == "skipped")
            check(skipped == [("in/gone.psp", "skipped"), ("in/sub", "skipped")],
                  f"{which}: links in the report: {lines}")
        if name == "-o names a link: written through, as asked":
            check(os.path.islink(os.path.join(folder, "named.png")) and
                  open(os.path.join(folder, "outside/target.png"), "rb").read(8) ==
                  b"\x89PNG\r\n\x1a\n", f"{which}: the named link's target")
    writable_again(os.path.join(top, which))
for holder in HOLDERS:
    holder.kill()
    holder.wait()
shutil.rmtree(top, ignore_errors=True)
finish(f"write safety: {sum(len([c for c in CASES if w in c[1]]) for w in hosts)} cases, no write "
       "outside the named outputs")
