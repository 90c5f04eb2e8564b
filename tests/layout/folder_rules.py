#!/usr/bin/env python3
"""The module's folders stack one way: a file includes only headers of its
own folder or of folders below it, and nothing of what lies outside the
module (the host, the tests, the fuzzer, the benchmarks, the examples).

Usage: folder_rules.py SOURCE_DIR"""
import pathlib
import re
import sys

# Bottom first.
RANKS = ["abi", "base", "platform", "container", "raster", "layers", "composite", "plugin"]
OUTSIDE = {"host", "tests", "fuzz", "bench", "examples"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def violations(root):
    found = []
    for folder in RANKS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp", ".rc"):
                continue
            for target in INCLUDE.findall(path.read_text(errors="replace")):
                top = target.split("/")[0]
                if "/" not in target:
                    continue  # a header of the same folder, or a system one
                where = path.relative_to(root)
                if top in OUTSIDE:
                    found.append(f"{where}: includes {target} from outside the module")
                elif top in RANKS and RANKS.index(top) > RANKS.index(folder):
                    found.append(f"{where}: includes {target} from {top}/, above {folder}/")
    return found


def main():
    root = pathlib.Path(sys.argv[1])
    missing = [f for f in RANKS if not (root / f).is_dir()]
    if missing:
        print("missing folders: " + ", ".join(missing))
        return 1
    found = violations(root)
    for line in found:
        print(line)
    print(f"{len(found)} include(s) against the folder order {' < '.join(RANKS)}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
