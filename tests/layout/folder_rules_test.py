#!/usr/bin/env python3
"""The folder checker on small planted trees: a clean tree passes, and each
bad include is reported by name with a non-zero exit.

Usage: folder_rules_test.py"""
import pathlib
import subprocess
import sys
import tempfile

CHECKER = pathlib.Path(__file__).with_name("folder_rules.py")

# A clean tree: every kind of include each folder may make (no base/: a
# folder nothing includes may be missing).
CLEAN = {
    "include/pub.h": "#include <stddef.h>\n",
    "abi/records.h": '#include "include/pub.h"\n',
    "platform/winstub/stub.h": '#include "abi/records.h"\n',
    "plugin/entry.cpp": '#include "platform/winstub/stub.h"\n#include "entry.h"\n',
    "plugin/entry.h": "",
    "host/main.cpp": '#include "include/pub.h"\n#include "platform/winstub/stub.h"\n',
    "host/commands/run.cpp": '#include "host/main.cpp"\n#include "host/commands/run.h"\n',
    "host/commands/run.h": '#include "include/pub.h"\n',
    "examples/demo.c": '#include "pub.h"\n#include <stdio.h>\n',
    "bench/b.cpp": '#include "plugin/entry.h"\n#include "host/main.cpp"\n',
    "fuzz/f.cpp": '#include "abi/records.h"\n',
}

# (file, its content, the words the report must name)
PLANTED = [
    ("abi/bad.h", '#include "plugin/entry.h"\n', "above abi/"),
    ("include/bad.h", '#include "abi/records.h"\n', "above include/"),
    ("plugin/bad.cpp", '#include "host/main.cpp"\n', "outside the module"),
    ("host/bad.cpp", '#include "abi/records.h"\n', "host/ may include only"),
    ("host/uses_command.cpp", '#include "host/commands/run.h"\n', "host/ never includes host/commands/"),
    ("host/commands/bad.cpp", '#include "abi/records.h"\n', "host/commands/ may include only"),
    ("examples/bad.c", '#include "platform/winstub/stub.h"\n', "examples/ may include only"),
    ("examples/bare.c", '#include "stub.h"\n', "neither beside it nor in include/"),
    ("fuzz/bad.cpp", '#include "host/main.cpp"\n', "fuzz/ may include only"),
    ("container/bad.cpp", '#include "base/size.h"\n', "which does not exist"),
]


def write(root, files):
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


def check(root):
    p = subprocess.run([sys.executable, str(CHECKER), str(root)], capture_output=True, text=True)
    return p.returncode, p.stdout


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp) / "clean"
        write(root, CLEAN)
        rc, out = check(root)
        if rc != 0:
            failures.append(f"clean tree: exit {rc}\n{out}")
        for name, text, words in PLANTED:
            root = pathlib.Path(tmp) / name.replace("/", "_")
            write(root, {**CLEAN, name: text})
            rc, out = check(root)
            reported = [line for line in out.splitlines() if line.startswith(name + ":")]
            if rc == 0 or len(reported) != 1 or words not in reported[0]:
                failures.append(f"{name}: exit {rc}, want one report naming {words!r}\n{out}")
    for f in failures:
        print(f)
    print(f"{len(PLANTED)} planted includes, {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
