#!/usr/bin/env bash
# check_demo.sh HOLOSTAGE SIZE: runs the demo and checks the registered video and cover.
set -euo pipefail
bin="$1"
size="$2"
out="$(mktemp)"
err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
if ! "$bin" demo --size "$size" --title "ci demo" > "$out" 2> "$err"; then
    echo "demo failed"; tail -40 "$err"; exit 1
fi
python3 - "$out" "$size" <<'PY'
import json, subprocess, sys, os, struct
lines = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
size = int(sys.argv[2])
pays = [json.loads(l["arg"]) for l in lines if l.get("arg") and '"pay"' in l["arg"]]
assert len(pays) == 1, f"expected one pay event, got {len(pays)}"
pay = pays[0]
assert list(pay) == ["message", "coverId", "resultId", "title", "materials"], pay
assert pay["title"] == "ci demo"
materials = json.loads(pay["materials"])
ids = [m["id"] for m in materials]
assert len(ids) == len(set(ids)) == 3, f"each model and the effect once: {materials}"
files = {l["registered"]["id"]: l["registered"] for l in lines if "registered" in l}
video, cover = files[int(pay["resultId"])], files[int(pay["coverId"])]
probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=codec_name,width,height,nb_read_frames:format=duration", "-of", "json", video["file"]],
                       capture_output=True, text=True, check=True)
info = json.loads(probe.stdout)
s = info["streams"][0]
assert s["codec_name"] == "h264" and s["width"] == size and s["height"] == size, s
assert int(s["nb_read_frames"]) == 900, s
assert abs(float(info["format"]["duration"]) - 30.0) < 0.05, info["format"]
with open(cover["file"], "rb") as f:
    head = f.read(24)
assert head[:8] == b"\x89PNG\r\n\x1a\n"
w, h = struct.unpack(">II", head[16:24])
assert (w, h) == (512, 512), (w, h)
print(f"demo ok: {s['nb_read_frames']} frames {s['width']}x{s['height']}, cover {w}x{h}, materials {ids}")
PY
# Local copies of the video and cover are gone once the ids arrived.
if ls "${TMPDIR:-/tmp}/holostage-cache/Screenshot.png" 2>/dev/null; then echo "local cover left behind"; exit 1; fi
