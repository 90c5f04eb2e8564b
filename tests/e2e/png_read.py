"""A small PNG reader for the end-to-end checks (no third-party modules):
non-interlaced images of bit depth 1, 8 or 16 (16 read as its nearest 8-bit
values), every colour type. Pixels come
back as rows of RGBA tuples."""
import struct
import zlib


def _unfilter(data, width, height, bpp, row_bytes):
    rows, prev, at = [], bytearray(row_bytes), 0
    for _ in range(height):
        kind, line = data[at], bytearray(data[at + 1:at + 1 + row_bytes])
        at += 1 + row_bytes
        for i in range(row_bytes):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append(line)
        prev = line
    return rows


def read_png(path):
    """(width, height, rows of (r, g, b, a)), plus the colour type and depth."""
    with open(path, "rb") as f:
        blob = f.read()
    assert blob[:8] == b"\x89PNG\r\n\x1a\n", path
    at, idat, palette, trns = 8, b"", [], None
    while at < len(blob):
        length, kind = struct.unpack(">I4s", blob[at:at + 8])
        body = blob[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert interlace == 0 and depth in (1, 8, 16), (path, depth, interlace)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"tRNS":
            trns = body
        elif kind == b"IDAT":
            idat += body
    if depth == 16:
        # The checks compare at 8 bits: each 16-bit sample at its nearest
        # 8-bit value.
        row_bytes = width * {0: 1, 2: 3, 4: 2, 6: 4}[ctype] * 2
        raw = _unfilter(zlib.decompress(idat), width, height, row_bytes // width, row_bytes)
        raw = [bytearray((((line[i] << 8) | line[i + 1]) * 255 + 32767) // 65535
                         for i in range(0, len(line), 2)) for line in raw]
        depth = 8
        return _pixels(width, height, raw, ctype, depth, palette, trns) + (ctype, 16)
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    row_bytes = (width * channels * depth + 7) // 8
    bpp = max(1, channels * depth // 8)
    raw = _unfilter(zlib.decompress(idat), width, height, bpp, row_bytes)
    return _pixels(width, height, raw, ctype, depth, palette, trns) + (ctype, depth)


def _pixels(width, height, raw, ctype, depth, palette, trns):
    out = []
    for line in raw:
        if depth == 1:
            samples = [(line[x // 8] >> (7 - x % 8)) & 1 for x in range(width)]
        else:
            samples = list(line)
        row = []
        for x in range(width):
            if ctype == 0:
                v = samples[x] * (255 if depth == 1 else 1)
                row.append((v, v, v, 255))
            elif ctype == 2:
                row.append(tuple(samples[3 * x:3 * x + 3]) + (255,))
            elif ctype == 3:
                i = samples[x]
                a = trns[i] if trns and i < len(trns) else 255
                row.append(palette[i] + (a,))
            elif ctype == 4:
                g, a = samples[2 * x], samples[2 * x + 1]
                row.append((g, g, g, a))
            else:
                row.append(tuple(samples[4 * x:4 * x + 4]))
        out.append(row)
    return width, height, out
