#!/usr/bin/env bash
# check_demo.sh HOLOSTAGE SIZE [RUNS] [LANGUAGES]: starts RUNS demos together (default 1) in one
# shared temporary folder, from a working folder outside the repository, and checks that each
# ends with its own "pay", its own registered video and cover, and leaves no working file behind;
# runs started together record the same frames. With LANGUAGES (en,zh) the first run also
# audits the layout of every step's screen in each language (check_layout_audits.py): the same
# journey, so one run serves both checks, and it must still record the others' frames.
set -euo pipefail
bin="$(realpath "$1")"
size="$2"
runs="${3:-1}"
languages="${4:-}"
audit=()
[ -z "$languages" ] || audit=(--audit --language "$languages")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work/tmp"
# The demo keeps what it makes under the data home: a scratch one.
export HOME="$work/home"
unset XDG_DATA_HOME  # the data home is the one under HOME
mkdir -p "$TMPDIR" "$work/elsewhere"
cd "$work/elsewhere"
pids=()
for i in $(seq "$runs"); do
    "$bin" demo --size "$size" --title "ci demo" "${audit[@]}" > "$work/out$i" 2> "$work/err$i" &
    pids+=($!)
    audit=()
done
failed=0
for i in $(seq "$runs"); do
    if ! wait "${pids[$((i - 1))]}"; then
        echo "demo $i failed"; tail -40 "$work/err$i"; failed=1
    fi
    if [ -n "$languages" ] && [ "$i" = 1 ]; then
        "$(dirname "$0")/check_layout_audits.py" "$work/out$i" free "$languages" || failed=1
    fi
done
[ "$failed" = 0 ] || exit 1
# Every event fits the host protocol's schema.
if grep -h "protocol: event" "$work"/err*; then echo "events that do not fit the host protocol"; exit 1; fi
python3 - "$size" "$work"/out* <<'PY'
import json, subprocess, sys, os, struct
size = int(sys.argv[1])
seen = set()
videos = []
for out in sys.argv[2:]:
    lines = [json.loads(l) for l in open(out) if l.strip()]
    pays = [json.loads(l["arg"]) for l in lines if l.get("arg") and '"pay"' in l["arg"]]
    assert len(pays) == 1, f"{out}: expected one pay event, got {len(pays)}"
    pay = pays[0]
    assert list(pay) == ["message", "coverId", "resultId", "title", "materials"], pay
    assert pay["title"] == "ci demo"
    materials = json.loads(pay["materials"])
    ids = [m["id"] for m in materials]
    assert len(ids) == len(set(ids)) == 3, f"each model and the effect once: {materials}"
    files = {l["registered"]["id"]: l["registered"] for l in lines if "registered" in l}
    video, cover = files[int(pay["resultId"])], files[int(pay["coverId"])]
    assert video["name"] == "ci demo.mp4", video
    videos.append(video["file"])
    for f in (video["file"], cover["file"]):
        assert f not in seen, f"two runs share {f}"
        seen.add(f)
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=codec_name,width,height,nb_read_frames:format=duration", "-of", "json", video["file"]],
                           capture_output=True, text=True, check=True)
    info = json.loads(probe.stdout)
    s = info["streams"][0]
    assert s["codec_name"] == "h264" and s["width"] == size and s["height"] == size, s
    assert int(s["nb_read_frames"]) == 900, s
    assert abs(float(info["format"]["duration"]) - 30.0) < 0.05, info["format"]
    assert "/.local/share/holostage/demo/" in video["file"] and "/cloud/" in video["file"], video
    with open(os.path.join(os.environ["HOME"], "kept"), "a") as kept:
        kept.write(video["file"] + "\n" + cover["file"] + "\n")
    with open(cover["file"], "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n"
    w, h = struct.unpack(">II", head[16:24])
    assert (w, h) == (512, 512), (w, h)
    print(f"demo ok: {s['nb_read_frames']} frames {s['width']}x{s['height']}, cover {w}x{h}, materials {ids}")
# Runs that shared the machine waited for their results for different times; their clips are
# still the same frames, as they compose the same.
def frames(path):
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-f", "framemd5", "-"],
                         capture_output=True, text=True, check=True).stdout
    return [l for l in out.splitlines() if not l.startswith("#")]
first = frames(videos[0]) if len(videos) > 1 else []
for other in videos[1:]:
    differ = sum(a != b for a, b in zip(first, frames(other)))
    assert differ == 0, f"{differ} of {len(first)} frames differ between two runs of the same journey"
PY
# Local copies of the video and cover are gone once the ids arrived, and so are the working folders.
left="$(find "$TMPDIR/holostage-cache" -mindepth 1 2>/dev/null || true)"
if [ -n "$left" ]; then echo "working files left behind:"; echo "$left"; exit 1; fi
if ls -d "$TMPDIR"/holostage-demo-* 2>/dev/null; then echo "the demo's working folder is left"; exit 1; fi
# What the demos printed outlives the next run's sweep.
mapfile -t kept < "$HOME/kept"
"$(dirname "$0")/check_outputs_kept.sh" "$bin" "${kept[@]}"
for i in $(seq "$runs"); do
    if grep -E '\[(error|critical)\]' "$work/err$i"; then echo "demo $i logged errors on success"; exit 1; fi
done
