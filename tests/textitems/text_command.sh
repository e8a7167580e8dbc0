#!/usr/bin/env bash
# text_command.sh HOLOSTAGE: `holostage text` renders with the system's text stack. "ا ب" (alef,
# a space, beh) read right to left puts the tall alef at the right and the low beh at the left;
# the 3D form writes a binary glTF; bad usage is refused with the usage.
set -uo pipefail
bin="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/holostage-textcmd-XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
"$bin" text "ا ب" --size 96 --out "$work/rtl.png" > /dev/null 2> "$work/err.log" || fail "png: $(tail -3 "$work/err.log")"
"$bin" text "مرحبا" --out "$work/a.png" > /dev/null 2>&1 || fail "the issue's example"
"$bin" text "مرحبا 🎉" --3d --out "$work/a.glb" > /dev/null 2>&1 || fail "glb"
head -c 4 "$work/a.glb" | grep -q glTF || fail "a.glb is no binary glTF"
"$bin" text "x" --3d --out "$work/x.png" > /dev/null 2>&1; [[ $? -eq 2 ]] || fail "--3d with a .png must be a usage error"
"$bin" text --out "$work/y.png" > /dev/null 2>&1; [[ $? -eq 2 ]] || fail "a missing STRING must be a usage error"
python3 - "$work/rtl.png" "$work/a.png" <<'PY'
import struct, sys, zlib
def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
            bpp = 4 if colour == 6 else 3
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, rows, stride, prev = zlib.decompress(idat), [], width * bpp, bytearray(width * bpp)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line); prev = line
    return width, height, [[sum(r[x * bpp:x * bpp + 3]) < 300 for x in range(width)] for r in rows]
w, h, ink = read_png(sys.argv[1])
top = next(y for y in range(h) if any(ink[y]))
xs = [x for x in range(w) if ink[top][x]]
assert min(xs) > w / 2, f"the tall alef must stand at the right: highest ink at x {xs} of {w}"
left_ink = sum(ink[y][x] for y in range(h) for x in range(w // 2))
assert left_ink > 50, "the beh stands at the left"
w, h, ink = read_png(sys.argv[2])
assert sum(map(sum, ink)) > 500, "مرحبا has ink"
print("text command ok")
PY
