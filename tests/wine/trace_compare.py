"""Comparison of the reference host's traces from the two builds.

Traces are compared line for line and exactly, with one exception: the two
builds decode JPEG composites with different decoders (libjpeg-turbo on
Linux, the Windows Imaging Component under Wine), whose pixels differ at
sharp colour edges. The suite asks for those reads' lines with `--bytes`;
lines that carry their bytes must agree in everything but the bytes (row,
width, flags, plane kind, length), and their bytes, taken over the read,
must keep to the limits below. The limits were measured on the real files
of ../shared/corpus and the generated samples: on the real files the mean
difference per byte over a read reaches 3.0, one line's mean 17.3 and the
share of bytes more than 16 apart 4.1 %, while single bytes differ by up to
138; on the samples (small pictures, smooth) the mean reaches 5.7 with no
byte more than 16 apart.
"""
import re

# Mean absolute difference per byte over all the read's JPEG lines.
MEAN_LIMIT = 6.5
# Mean absolute difference per byte of any one line: a line of the wrong
# row, or of zeros, lies far above.
LINE_MEAN_LIMIT = 24.0
# Share of bytes that differ by more than 16.
FAR_SHARE_LIMIT = 0.06
FAR = 16
# The lines as decoded must match better than the same lines shifted by one
# row or by one pixel: the mean difference must stay under this fraction of
# the shifted one, plus a little for pictures without detail.
ALIGNMENT_RATIO = 0.7
ALIGNMENT_SLACK = 0.5
PIXEL = 3

_BYTES = re.compile(r"^(?P<head>.*) length=(?P<length>\d+) fnv=[0-9a-f]+ bytes=(?P<hex>[0-9a-f]*)$")


def _row(line):
    m = re.search(r"\brow=(-?\d+)", line)
    return f" (row {m.group(1)})" if m else ""


def _mean(pairs):
    total = count = 0
    for x, y in pairs:
        total += sum(abs(p - q) for p, q in zip(x, y))
        count += min(len(x), len(y))
    return total / count if count else 0.0


def _compare_decoded(lines):
    """lines: (number, linux bytes, wine bytes) of every line that carries its
    bytes. None when they keep to the limits, else the first one broken."""
    pairs = [(x, y) for _, x, y in lines]
    far = count = 0
    for number, x, y in lines:
        diffs = [abs(p - q) for p, q in zip(x, y)]
        if diffs and sum(diffs) / len(diffs) > LINE_MEAN_LIMIT:
            return f"line {number}: mean difference {sum(diffs) / len(diffs):.1f} per byte"
        far += sum(1 for d in diffs if d > FAR)
        count += len(diffs)
    mean = _mean(pairs)
    if mean > MEAN_LIMIT:
        return f"decoded lines differ by {mean:.2f} per byte on average"
    if count and far / count > FAR_SHARE_LIMIT:
        return f"{100 * far / count:.1f} % of decoded bytes differ by more than {FAR}"
    if mean > 0:
        linux = [x for x, _ in pairs]
        wine = [y for _, y in pairs]
        shifts = {
            "one row down": zip(linux[:-1], wine[1:]),
            "one row up": zip(linux[1:], wine[:-1]),
            "one pixel right": ((x[:-PIXEL], y[PIXEL:]) for x, y in pairs),
            "one pixel left": ((x[PIXEL:], y[:-PIXEL]) for x, y in pairs),
        }
        for name, shifted in shifts.items():
            other = _mean(list(shifted))
            if mean > ALIGNMENT_RATIO * other + ALIGNMENT_SLACK:
                return (f"decoded lines match the other build's shifted {name} nearly as well "
                        f"({mean:.2f} against {other:.2f} per byte)")
    return None


def compare_lines(linux_text, wine_text):
    """None when the traces agree within the rules above, else one line that
    says where they first disagree."""
    linux_lines = linux_text.splitlines()
    wine_lines = wine_text.splitlines()
    if len(linux_lines) != len(wine_lines):
        return f"{len(linux_lines)} trace lines on Linux, {len(wine_lines)} under Wine"
    decoded = []
    for number, (a, b) in enumerate(zip(linux_lines, wine_lines), 1):
        if " bytes=" in a and " bytes=" in b:
            ma, mb = _BYTES.match(a), _BYTES.match(b)
            if not ma or not mb:
                return f"line {number} differs{_row(a)}: {a[:80]!r} / {b[:80]!r}"
            if ma.group("head") != mb.group("head") or ma.group("length") != mb.group("length"):
                return f"line {number} differs before its bytes{_row(a)}"
            la, lb = bytes.fromhex(ma.group("hex")), bytes.fromhex(mb.group("hex"))
            if len(la) != len(lb):
                return f"line {number} carries {len(la)} bytes on Linux, {len(lb)} under Wine"
            decoded.append((number, la, lb))
            continue
        if a != b:
            return f"line {number} differs{_row(a)}: {a[:80]!r} / {b[:80]!r}"
    return _compare_decoded(decoded)


if __name__ == "__main__":
    # Self-check of the rules on a small picture with detail.
    def trace(rows, flags=1):
        out = []
        for y, row in enumerate(rows):
            out.append(f"line row={y} width={len(row) // 3} flags={flags} planeKind=0x00000007 "
                       f"length={len(row)} fnv={y:016x} bytes={bytes(row).hex()}")
        return "\n".join(out + ["result 1"]) + "\n"

    rows = [[(x + y * 3) % 256 for x in range(48)] for y in range(8)]
    near = [[min(255, v + (3 if (x + y) % 5 == 0 else 0)) for x, v in enumerate(r)]
            for y, r in enumerate(rows)]
    ok = trace(rows)
    assert compare_lines(ok, ok) is None
    assert compare_lines(ok, trace(near)) is None
    assert "mean difference" in compare_lines(ok, trace(rows[:3] + [[0] * 48] + rows[4:]))
    assert "shifted" in compare_lines(ok, trace(rows[:1] + rows[:-1]))
    assert "shifted" in compare_lines(ok, trace([r[:3] + r[:-3] for r in rows]))
    assert "trace lines" in compare_lines(ok, ok + "x\n")
    assert compare_lines(ok, ok.replace("result 1", "result 0")).startswith("line 9 differs")
    assert "before its bytes" in compare_lines(ok, trace(near, flags=5))
    plain = "line row=0 width=2 flags=1 length=6 fnv=0000000000000001\n"
    assert compare_lines(plain, plain.replace("01\n", "02\n")).startswith("line 1 differs")
    print("trace_compare: rules hold")
