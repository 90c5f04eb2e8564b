"""Comparison of the reference host's traces from the two builds.

Traces are compared line for line and exactly, with one exception: the two
builds decode JPEG composites with different decoders (libjpeg-turbo on
Linux, the Windows Imaging Component under Wine), whose pixels may differ a
little. The suite asks for those reads' lines with `--bytes`; in a line that
carries its bytes, each byte may differ by at most JPEG_TOLERANCE between the
builds (the line's hash then differs too and is not compared). Everything
else in such a line, its length included, must still be equal.
"""
import re

# Largest difference allowed per byte of a decoded JPEG line. Both decoders
# replicate chroma; what remains (inverse transform and colour conversion)
# reached 16 on the samples, small pictures with sharp colour edges, and
# stays under 4 on smooth ones.
JPEG_TOLERANCE = 16

_BYTES = re.compile(r"^(?P<head>.*) length=(?P<length>\d+) fnv=[0-9a-f]+ bytes=(?P<hex>[0-9a-f]*)$")


def _row(line):
    m = re.search(r"\brow=(-?\d+)", line)
    return f" (row {m.group(1)})" if m else ""


def _compare_bytes(number, linux_line, wine_line):
    a, b = _BYTES.match(linux_line), _BYTES.match(wine_line)
    if not a or not b:
        return f"line {number} differs{_row(linux_line)}: {linux_line[:80]!r} / {wine_line[:80]!r}"
    if a.group("head") != b.group("head") or a.group("length") != b.group("length"):
        return f"line {number} differs before its bytes{_row(linux_line)}"
    la, lb = bytes.fromhex(a.group("hex")), bytes.fromhex(b.group("hex"))
    if len(la) != len(lb):
        return f"line {number} carries {len(la)} bytes on Linux, {len(lb)} under Wine"
    for k, (x, y) in enumerate(zip(la, lb)):
        if abs(x - y) > JPEG_TOLERANCE:
            return (f"line {number}{_row(linux_line)}: byte {k} is {x} on Linux, {y} under Wine "
                    f"(more than {JPEG_TOLERANCE} apart)")
    return None


def compare_lines(linux_text, wine_text):
    """None when the traces agree within the rules above, else one line that
    says where they first disagree."""
    linux_lines = linux_text.splitlines()
    wine_lines = wine_text.splitlines()
    if len(linux_lines) != len(wine_lines):
        return f"{len(linux_lines)} trace lines on Linux, {len(wine_lines)} under Wine"
    for number, (a, b) in enumerate(zip(linux_lines, wine_lines), 1):
        if a == b:
            continue
        if " bytes=" in a and " bytes=" in b:
            problem = _compare_bytes(number, a, b)
            if problem:
                return problem
            continue
        return f"line {number} differs{_row(a)}: {a[:80]!r} / {b[:80]!r}"
    return None


if __name__ == "__main__":
    # Self-check of the rules.
    head = "line row=3 width=2 flags=1 planeKind=0x00000007 args=0,1,-1 params=host buffers=set"
    ok = f"{head} length=6 fnv=0000000000000001 bytes=0a141e28323c\nresult 1\n"
    near = f"{head} length=6 fnv=0000000000000002 bytes=0b131e2c324c\nresult 1\n"
    far = f"{head} length=6 fnv=0000000000000003 bytes=0a141e28323c\n".replace("3c\n", "5c\n")
    assert compare_lines(ok, ok) is None
    assert compare_lines(ok, near) is None
    assert "byte 5" in compare_lines(ok, far + "result 1\n")
    assert "trace lines" in compare_lines(ok, ok + "x\n")
    assert compare_lines(ok, ok.replace("result 1", "result 0")).startswith("line 2 differs")
    assert "before its bytes" in compare_lines(ok, near.replace("flags=1", "flags=5"))
    plain = f"{head} length=6 fnv=0000000000000001\n"
    assert compare_lines(plain, plain.replace("01\n", "02\n")).startswith("line 1 differs")
    print("trace_compare: rules hold")
