#!/usr/bin/env python3
"""Free mode with a picture and a sticker, through `holostage run` against a local cloud.

run_journey.py HOLOSTAGE OUTDIR [--keep]: starts `holostage cloud` with the sample content,
writes two pictures (an asymmetric PNG with alpha, and a second one for the replacement), runs
the journey script, then checks what the run printed, the recorded video's frames and "pay".
"""
import json, os, socket, struct, subprocess, sys, tempfile, time, zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def write_png(path, w, h, pixel):
    raw = bytearray()
    for y in range(h):  # top row first, as in the file
        raw.append(0)
        for x in range(w):
            raw += bytes(pixel(x, y))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(bytes(raw), 6)) + chunk(b"IEND", b""))


RED, BLUE, GREEN = (230, 40, 40), (40, 80, 230), (40, 200, 90)


def first_picture(x, y):
    # Left: a red disc; right: a blue bar. Mirrored, the colours would swap sides.
    if (x - 100) ** 2 + (y - 100) ** 2 < 80 ** 2:
        return RED + (255,)
    if 240 <= x < 360 and 30 <= y < 170:
        return BLUE + (255,)
    return (0, 0, 0, 0)


def second_picture(x, y):
    # A green ring.
    d = (x - 150) ** 2 + (y - 150) ** 2
    return GREEN + (255,) if 60 ** 2 < d < 140 ** 2 else (0, 0, 0, 0)


def read_png(path):
    """(width, height, rows of RGB tuples, top row first) of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    pos, idat, w, h, ctype = 8, b"", 0, 0, 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and ctype in (2, 6), (depth, ctype)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    bpp = 4 if ctype == 6 else 3
    raw, stride, prev, rows, i = zlib.decompress(idat), w * bpp, bytearray(w * bpp), [], 0
    for _ in range(h):
        f, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b, c = prev[x], prev[x - bpp] if x >= bpp else 0
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + b) & 255
            elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p_ = a + b - c
                pa, pb, pc = abs(p_ - a), abs(p_ - b), abs(p_ - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(w)])
        prev = line
    return w, h, rows


def picture_reads_upright(screenshot):
    """True when the first picture's red disc appears left of its blue bar in the live view."""
    w, h, rows = read_png(screenshot)
    def centre(colour):
        xs = [x for y in range(0, h, 4) for x in range(0, w, 4)
              if all(abs(a - b) < 60 for a, b in zip(rows[y][x], colour))]
        assert len(xs) > 50, f"colour {colour} is not in the view"
        return sum(xs) / len(xs)
    return centre(RED) < centre(BLUE)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def read_frames(video, size, times):
    """RGB frames of the video at the given seconds, as bytes (size x size, top row first)."""
    frames = []
    for t in times:
        out = subprocess.run(["ffmpeg", "-v", "error", "-ss", str(t), "-i", video, "-frames:v", "1",
                              "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout
        assert len(out) == size * size * 3, (t, len(out))
        frames.append(out)
    return frames


def main():
    binary, outdir = sys.argv[1], sys.argv[2]
    upright_only = "--upright-only" in sys.argv[3:]
    os.makedirs(outdir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="picture-journey-", dir=os.environ.get("TMPDIR"))
    pictures = os.path.join(work, "my pictures")  # a space in the folder: addresses are encoded
    os.makedirs(pictures)
    first, second = os.path.join(pictures, "first.png"), os.path.join(pictures, "second.png")
    write_png(first, 400, 200, first_picture)
    write_png(second, 300, 300, second_picture)

    port = free_port()
    cloud = subprocess.Popen([binary, "cloud", "--data", os.path.join(work, "cloud"), "--port", str(port),
                              "--content", os.path.join(ROOT, "samples", "content"), "--token", "journey"],
                             stdout=subprocess.PIPE, text=True)
    try:
        suffix = None
        for _ in range(2):
            line = cloud.stdout.readline()
            if line.startswith("storage domain suffix"):
                suffix = line.split()[-1]
        base = f"http://127.0.0.1:{port}"
        deployment = os.path.join(work, "deployment.json")
        with open(deployment, "w") as f:
            json.dump({"assetBucketBase": base, "store": {"china": base}, "cloud": {"china": base},
                       "storageDomainSuffix": suffix, "storageScheme": "http"}, f)
        with open(os.path.join(HERE, "picture_and_sticker.jsonl")) as f:
            script = f.read()
        if upright_only:  # up to the first screenshot
            script = script[:script.index("free_picture.png")]
            script = script[:script.rindex("\n") + 1] + '{"do":"screenshot","file":"@SHOTS@/free_picture.png"}\n'

        script = (script.replace("@BASE@", base).replace("@RES@", os.path.join(work, "res"))
                  .replace("@FIRST@", first).replace("@SECOND@", second).replace("@SHOTS@", outdir))
        path = os.path.join(work, "journey.jsonl")
        with open(path, "w") as f:
            f.write(script)
        env = dict(os.environ, HOLO_ASSETS=os.path.join(ROOT, "assets"))
        run = subprocess.run([binary, "run", path, "--deployment", deployment], capture_output=True, text=True,
                             env=env, timeout=900)
        with open(os.path.join(outdir, "run.log"), "w") as f:
            f.write(run.stdout + "\n--- stderr ---\n" + run.stderr)
        assert run.returncode == 0, f"run failed ({run.returncode}):\n{run.stdout[-3000:]}\n{run.stderr[-3000:]}"
        upright = picture_reads_upright(os.path.join(outdir, "free_picture.png"))
        print("the picture reads", "upright" if upright else "mirrored", "in the live view")
        if upright_only:
            assert upright, "the camera sees the picture mirrored (its left half on the right)"
            return
        events = [json.loads(l) for l in run.stdout.splitlines() if l.startswith("{")]
        args = [json.loads(e["arg"]) for e in events if e.get("method") == "ReceiveUnityMessage" and e.get("arg")]
        files = [a for a in args if a.get("message") == "selectFile"]
        assert len(files) == 2 and all(a == {"message": "selectFile", "type": "image"} for a in files), files
        pays = [a for a in args if a.get("message") == "pay"]
        assert len(pays) == 1, args
        assert json.loads(pays[0]["materials"]) == [], f"pictures and stickers are no materials: {pays[0]}"
    finally:
        cloud.terminate()
        cloud.wait(timeout=10)

    listing = subprocess.run([binary, "cloud", "--list", "--data", os.path.join(work, "cloud")],
                             capture_output=True, text=True, check=True).stdout
    mp4 = [l[l.index(" /") + 1:].strip() for l in listing.splitlines() if l.strip().endswith(".mp4")]
    assert mp4, listing
    video = mp4[-1]
    probe = json.loads(subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                       "stream=width,height", "-of", "json", video],
                                      capture_output=True, text=True, check=True).stdout)["streams"][0]
    size = probe["width"]
    assert (probe["width"], probe["height"]) == (720, 720), probe
    times = [2, 8, 14, 20, 26]
    frames = read_frames(video, size, times)
    for t in times:
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-ss", str(t), "-i", video, "-frames:v", "1",
                        os.path.join(outdir, f"frame_{t:02d}.png")], check=True)
    analyse(frames, size, times)
    print("picture journey ok")


def analyse(frames, size, times):
    def px(frame, x, y):
        i = (y * size + x) * 3
        return frame[i], frame[i + 1], frame[i + 2]

    def is_colour(p, c):
        return all(abs(a - b) < 70 for a, b in zip(p, c))

    centroids = []
    for t, frame in zip(times, frames):
        greens = [(x, y) for y in range(0, size, 3) for x in range(0, size, 3) if is_colour(px(frame, x, y), GREEN)]
        assert len(greens) > 100, f"the replacement picture (green ring) is not in the frame at {t} s"
        gx = sum(p[0] for p in greens) / len(greens)
        gy = sum(p[1] for p in greens) / len(greens)
        centroids.append((gx, gy))
        # The sticker: sticker 0 is a gold star at the place it was dragged to.
        golds = [(x, y) for y in range(0, size, 3) for x in range(0, size, 3)
                 if is_colour(px(frame, x, y), (255, 200, 61))]
        assert len(golds) > 200, f"the sticker is not in the frame at {t} s ({len(golds)} gold samples)"
        # Dragged 200 x 100 pixels (the sticker follows by 0.6: 120 right, 60 up in the 1080
        # overlay) and grown to 1.4: centred at (440, 320) of 720, the star about 0.8 of 187.
        cx = sum(p[0] for p in golds) / len(golds)
        cy = sum(p[1] for p in golds) / len(golds)
        width = max(p[0] for p in golds) - min(p[0] for p in golds)
        assert abs(cx - 440) < 25 and abs(cy - 320) < 25, f"the sticker is at ({cx:.0f}, {cy:.0f}) at {t} s"
        assert 120 < width < 175, f"the sticker is {width} pixels wide at {t} s"
    moved = max(abs(a[0] - b[0]) + abs(a[1] - b[1]) for a in centroids for b in centroids)
    assert moved > 20, f"the relief does not move along its path: {centroids}"


if __name__ == "__main__":
    main()
