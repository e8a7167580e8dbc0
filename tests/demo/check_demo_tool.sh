#!/usr/bin/env bash
# check_demo_tool.sh HOLOSTAGE [LANGUAGES]: runs the 3D-tool demo from a scratch folder and checks
# its three "save" files: H.264, 1024 x 1024, 480 frames, 16.0 s, and what a middle frame shows.
# With LANGUAGES (en,zh) the same run audits every step's screen in each language
# (check_layout_audits.py).
set -euo pipefail
bin="$(realpath "$1")"
languages="${2:-}"
audit=()
[ -z "$languages" ] || audit=(--audit --language "$languages")
checks="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
export TMPDIR="$work/tmp" HOME="$work/home"
unset XDG_DATA_HOME  # the data home is the one under HOME
mkdir -p "$TMPDIR"
# The canonical spelling, and a size, which the 3D tool's fixed clips do not use.
rc=0
"$bin" demo --mode 3dTool --size 512 "${audit[@]}" > out.jsonl 2> err.log || rc=$?
laid_out=0
[ -z "$languages" ] || "$checks/check_layout_audits.py" out.jsonl 3dTool "$languages" || laid_out=1
if [ "$rc" -ne 0 ]; then
    echo "demo failed"; tail -40 err.log; exit 1
fi
[ "$laid_out" = 0 ] || exit 1
if grep "protocol: event" err.log; then echo "events that do not fit the host protocol"; exit 1; fi
python3 - out.jsonl <<'PY'
import json, os, subprocess, sys
lines = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
events = [json.loads(l["arg"]) for l in lines if l.get("arg")]
saves = [e for e in events if e.get("message") == "save"]
assert len(saves) == 3, f"three save events, got {len(saves)}"
assert all(list(e) == ["message", "url"] for e in saves), saves
assert [l["save"] for l in lines if "save" in l] == [e["url"] for e in saves], "the summary repeats the events"

def frame_at(path, seconds, size=256):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-ss", str(seconds), "-i", path, "-frames:v", "1",
                          "-vf", f"scale={size}:{size}", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True, check=True).stdout
    return [raw[i:i + 3] for i in range(0, len(raw), 3)]

def share(pixels, test):
    return sum(1 for p in pixels if test(*p)) / len(pixels)

# What each clip must show: the sphere's yellow text, the red 3D text, the picked sunset picture.
checks = [
    ("text sphere in yellow", lambda r, g, b: r > 150 and g > 140 and b < 90),
    ("3D text in red", lambda r, g, b: r > 140 and g < 110 and b < 110),
    ("picked picture on the hologram", lambda r, g, b: r > 170 and 60 < g < 200 and b < 90),
]
for save, (what, test) in zip(saves, checks):
    path = save["url"]
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=codec_name,width,height,nb_read_frames:format=duration", "-of", "json", path],
                           capture_output=True, text=True, check=True)
    info = json.loads(probe.stdout)
    s = info["streams"][0]
    assert s["codec_name"] == "h264" and s["width"] == 1024 and s["height"] == 1024, s
    assert abs(int(s["nb_read_frames"]) - 480) <= 1, s
    assert abs(float(info["format"]["duration"]) - 16.0) < 0.05, info["format"]
    amount = share(frame_at(path, 8), test)
    assert amount > 0.002, f"{what}: only {amount:.4f} of the frame at 8 s"
    print(f"{path}: {s['nb_read_frames']} frames {s['width']}x{s['height']} {float(info['format']['duration']):.2f} s, "
          f"{what} {amount:.3f}")
    assert "/.local/share/holostage/demo/" in path and "/output/clip-" in path, path
open("kept", "w").write("".join(save["url"] + "\n" for save in saves))
PY
mapfile -t kept < kept
"$checks/check_outputs_kept.sh" "$bin" "${kept[@]}"
if ls -d "$TMPDIR"/holostage-demo-* "$TMPDIR"/holostage-cache/run-* 2>/dev/null; then
    echo "working folders left behind"; exit 1
fi
