#!/usr/bin/env bash
# check_demo_template.sh HOLOSTAGE SIZE [LANGUAGES]: runs the template-mode demo and checks what
# the cloud stored: one "pay" with the template and the replacement model, a 30-second H.264
# video of 900 frames at SIZE whose picture moves, and a 512 x 512 cover. With LANGUAGES (en,zh)
# the same run audits every step's screen in each language (check_layout_audits.py).
set -euo pipefail
bin="$1"
size="$2"
languages="${3:-}"
audit=()
[ -z "$languages" ] || audit=(--audit --language "$languages")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
out="$work/out"
err="$work/err"
export TMPDIR="$work/tmp" HOME="$work/home"
unset XDG_DATA_HOME  # the data home is the one under HOME
mkdir -p "$TMPDIR"
rc=0
"$bin" demo --mode template --size "$size" --title "ci template" "${audit[@]}" > "$out" 2> "$err" || rc=$?
laid_out=0
[ -z "$languages" ] || "$(dirname "$0")/check_layout_audits.py" "$out" template "$languages" || laid_out=1
if [ "$rc" -ne 0 ]; then
    echo "template demo failed"; tail -40 "$err"; exit 1
fi
[ "$laid_out" = 0 ] || exit 1
if grep "protocol: event" "$err"; then echo "events that do not fit the host protocol"; exit 1; fi
python3 - "$out" "$size" <<'PY'
import json, subprocess, sys, struct
lines = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
size = int(sys.argv[2])
pays = [json.loads(l["arg"]) for l in lines if l.get("arg") and '"pay"' in l["arg"]]
assert len(pays) == 1, f"expected one pay event, got {len(pays)}"
pay = pays[0]
assert list(pay) == ["message", "coverId", "resultId", "title", "materials"], pay
assert pay["title"] == "ci template"
materials = json.loads(pay["materials"])
assert materials == [{"type": "4", "id": "111"}, {"type": "2", "id": "64"}], materials
asked = [json.loads(l["arg"])["message"] for l in lines if l.get("arg")]
assert "selectFile" in asked and "selectMaterial" in asked, asked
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
# The picture moves: frames a second apart differ, in the video window at the top most of all.
def frame(t):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-ss", str(t), "-i", video["file"], "-frames:v", "1",
                          "-vf", "scale=64:64", "-f", "rawvideo", "-pix_fmt", "gray", "-"],
                         capture_output=True, check=True).stdout
    assert len(raw) == 64 * 64, len(raw)
    return raw
a, b = frame(2.0), frame(3.0)
whole = sum(abs(x - y) for x, y in zip(a, b)) / len(a)
window = [abs(a[r * 64 + c] - b[r * 64 + c]) for r in range(8, 24) for c in range(18, 46)]
assert whole > 1.0 and sum(window) / len(window) > 4.0, (whole, sum(window) / len(window))
with open(cover["file"], "rb") as f:
    head = f.read(24)
assert head[:8] == b"\x89PNG\r\n\x1a\n"
w, h = struct.unpack(">II", head[16:24])
assert (w, h) == (512, 512), (w, h)
open(sys.argv[1] + ".kept", "w").write(video["file"] + "\n" + cover["file"] + "\n")
print(f"template demo ok: {s['nb_read_frames']} frames {s['width']}x{s['height']}, cover {w}x{h}, materials {materials}")
PY
if ls "${TMPDIR:-/tmp}/holostage-cache/Screenshot.png" 2>/dev/null; then echo "local cover left behind"; exit 1; fi
if ls -d "$TMPDIR"/holostage-demo-* 2>/dev/null; then echo "the demo's working folder is left"; exit 1; fi
mapfile -t kept < "$out.kept"
"$(dirname "$0")/check_outputs_kept.sh" "$bin" "${kept[@]}"
