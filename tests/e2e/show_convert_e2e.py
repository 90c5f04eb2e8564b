#!/usr/bin/env python3
"""`show` predicts what `convert` does: on every sample and every real file
of ../shared/corpus (when present), the convert line of `show` is the
source, the reason and the completeness that convert's summary gives."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import check, corpus_folder, finish, runner, scratch_folder  # noqa: E402

build = sys.argv[1]
run = runner(os.path.join(build, "fiohost"))
out = scratch_folder("show_convert_")
files = [os.path.join(build, "fixtures", n) for n in sorted(os.listdir(os.path.join(build, "fixtures")))
         if n != "INDEX"]
corpus_files = os.path.join(corpus_folder(), "files")
if os.path.isdir(corpus_files):
    files += [os.path.join(corpus_files, n) for n in sorted(os.listdir(corpus_files))]
else:
    print(f"no real files in {corpus_files}: the samples only")

NOT_WRITTEN = "; not written (--keep-partial writes the partial picture)"


def predicted(line, path, png):
    """What show would say of convert's summary line."""
    word, rest = line.split(None, 1)
    rest = rest[len(path):]
    if word == "converted":
        return rest[len(f" -> {png} ("):-1]
    if word == "failed":
        return "failed: " + rest[2:]
    if word == "partial" and rest.endswith(NOT_WRITTEN):
        why, missing = rest[2:-len(NOT_WRITTEN)].split("): ", 1)
        return f"partial: {missing} ({why})"
    return line


compared = 0
for path in files:
    png = os.path.join(out, "picture.png")
    rc, summary, _ = run("convert", path, "-o", png)
    _, show, _ = run("show", path)
    said = [l[len("  convert:      "):] for l in show.splitlines() if l.startswith("  convert:")]
    line = summary.splitlines()[0] if summary else ""
    if not said:
        # A file the module refuses has no prediction: convert fails on it.
        check(line.startswith("failed"), f"{path}: show predicts nothing, convert says {line!r}")
        continue
    compared += 1
    check(said[0] == predicted(line, path, png),
          f"{path}: show predicts {said[0]!r}, convert says {line!r}")
finish(f"show predicts convert on {compared} files")
