#!/usr/bin/env bash
# check_drafts_kill.sh HOLOSTAGE SAMPLES: a composition of every kind is built in `holostage
# run` against a local cloud; the process is killed with SIGKILL during an edit, during saves
# and during a recording; each time the next start offers the draft, continuing restores the
# composition (its document and the dump's items and bill), and the draft on disk always reads.
set -euo pipefail
bin="$(realpath "$1")"
content="$(realpath "$2/content")"
picture="$(realpath "$2/pictures/sunset.png")"
work="$(mktemp -d)"
cloud_pid=""
cleanup() { [ -n "$cloud_pid" ] && kill "$cloud_pid" 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$work"; }
trap cleanup EXIT
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR" "$work/res"
"$bin" cloud --data "$work/cloud" --port 0 --content "$content" --token t > "$work/cloud.out" 2> "$work/cloud.err" &
cloud_pid=$!
for _ in $(seq 600); do grep -q 'listening on' "$work/cloud.out" 2>/dev/null && break; sleep 0.1; done
base="$(grep -o 'http://127.0.0.1:[0-9]*' "$work/cloud.out" | head -1 || true)"
[ -n "$base" ] || { echo "the local cloud did not start"; cat "$work/cloud.err"; exit 1; }
cat > "$work/deployment.json" <<JSON
{"assetBucketBase": "$base", "store": {"china": "$base"}, "cloud": {"china": "$base"},
 "storageDomainSuffix": "$(grep -o 'suffix .*' "$work/cloud.out" | cut -d' ' -f2)", "storageScheme": "http"}
JSON
cat > "$work/start.jsonl" <<JSON
{"message":"resourcePath","path":"$work/res"}
{"message":"server","server":"$base"}
{"message":"token","token":"t"}
{"message":"language","language":"en"}
{"message":"layout","layout":{"inset":{"top":"0","bottom":"0"}}}
{"message":"unityStartMode","mode":"free"}
{"do":"frames","n":30}
JSON
# run NAME [MARK SECONDS]: runs $work/NAME.jsonl to its end, or kills it with SIGKILL SECONDS
# after it printed the mark MARK.
run() {
    "$bin" run "$work/$1.jsonl" --deployment "$work/deployment.json" > "$work/$1.out" 2> "$work/$1.err" &
    local pid=$!
    if [ -n "${2:-}" ]; then
        for _ in $(seq 600); do grep -q "\"mark\":\"$2\"" "$work/$1.out" && break; kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        grep -q "\"mark\":\"$2\"" "$work/$1.out" || { echo "$1 never reached $2"; tail -30 "$work/$1.err"; exit 1; }
        sleep "$3"
        kill -9 "$pid" 2>/dev/null || { echo "$1 ended before it was killed"; tail -20 "$work/$1.err"; exit 1; }
        wait "$pid" 2>/dev/null || true
    else
        wait "$pid" || { echo "$1 failed"; tail -30 "$work/$1.err"; exit 1; }
    fi
}
draft_reads() {
    python3 - "$work/res/drafts/free.json" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
assert doc["format"] == "holostage-composition" and doc["items"], doc
PY
}
python3 - "$work" "$base" "$picture" <<'PY'
import json, sys, os
work, base, picture = sys.argv[1], sys.argv[2], sys.argv[3]
g, t = "Panel/BottomSetting/G_SettingGroup/", "Rec_MainTimeLine/MainTrackLine/G_ScrollView/Viewport/Rec_TrackContent/"
p = "Panel/Rec_CommonSlider/"
def mat(type_, id_, url): return {"message": "selectMaterial", "materials": [{"type": type_, "id": id_, "url": base + url}]}
build = [
    {"do": "tap", "form": "FreeCreateForm", "path": g + "Button_Model"},
    mat("2", "101", "/models/robot.zip"), {"do": "waitBill", "materials": 1}, {"do": "frames", "n": 30},
    # The robot moved with the sliders and confirmed.
    {"do": "tap", "form": "TimeLineForm", "path": t + "#0"}, {"do": "frames", "n": 20},
    {"do": "tap", "form": "CommonButtonForm", "path": "Panel/Image/G_SettingGroup/Button_Depth"}, {"do": "frames", "n": 20},
    {"do": "slider", "form": "CommonButtonForm", "path": p + "G_Slider_Up/Slider_Up", "value": 0.6},
    {"do": "tap", "form": "CommonButtonForm", "path": p + "line/Button_Confirm"}, {"do": "frames", "n": 20},
    {"do": "tap", "form": "CommonButtonForm", "path": "Panel/Image/Button_Close"}, {"do": "frames", "n": 20},
    {"do": "tap", "form": "FreeCreateForm", "path": g + "Button_Effects"},
    mat("3", "201", "/assets/Android/effects/halo"), {"do": "waitBill", "materials": 2}, {"do": "frames", "n": 30},
    {"do": "tap", "form": "FreeCreateForm", "path": g + "Button_Picture"},
    {"message": "select", "url": picture},
    {"do": "frames", "n": 60},
    {"do": "tap", "form": "FreeCreateForm", "path": g + "Button_VText"}, {"do": "frames", "n": 20},
    {"do": "type", "form": "CommonEditForm", "path": "G_EditItem/G_TextInput/TMPInput_VText", "text": "Hi 你好"},
    {"do": "tap", "form": "CommonEditForm", "path": "G_EditItem/ButtonParent/Button_Confirm"}, {"do": "frames", "n": 40},
    {"do": "tap", "form": "FreeCreateForm", "path": g + "Button_Label"}, {"do": "frames", "n": 40},
    {"do": "tap", "form": "LabelEditForm", "path": "G_EditItem/ButtonParent/Button_Confirm"}, {"do": "frames", "n": 40},
    {"do": "tap", "form": "FreeCreateForm", "path": g + "Button_Paster"}, {"do": "frames", "n": 20},
    {"do": "tap", "form": "ShowPasterForm", "path": "Panel/Rec_PasterPanel/line/Button_Confirm"}, {"do": "frames", "n": 20},
    {"do": "frames", "n": 90},
    {"do": "saveComposition", "path": work + "/expected.json"}, {"do": "dump"},
    # An edit under way when the app dies: the label's sheet open, a slider moved, not confirmed.
    {"do": "tap", "form": "TimeLineForm", "path": t + "#4"}, {"do": "frames", "n": 20},
    {"do": "tap", "form": "CommonButtonForm", "path": "Panel/Image/G_SettingGroup/Button_Depth"}, {"do": "frames", "n": 20},
    {"do": "slider", "form": "CommonButtonForm", "path": p + "Slider_S", "value": 7.0},
    {"do": "mark", "name": "editing"}, {"do": "seconds", "t": 120},
]
cont = [{"do": "frames", "n": 60}, {"do": "screenshot", "file": work + "/notice.png"},
        {"do": "tap", "form": "NormalToastForm", "path": "Image_Bg/Button_Confirm"},
        {"do": "waitEvent", "message": "draftOpened", "maxFrames": 3000}, {"do": "frames", "n": 90}]
saves = cont + [{"do": "tap", "form": "TimeLineForm", "path": t + "#4"}, {"do": "frames", "n": 10},
                {"do": "mark", "name": "saving"}]
for i in range(200):  # the label's block dragged on, a little at a time: a new draft each quarter second
    saves += [{"do": "drag", "form": "TimeLineForm", "path": t + "#4/BlockParent/RectHolder/Slider", "dx": 6, "dy": 0, "frames": 4},
              {"do": "frames", "n": 12}]
record = cont + [{"do": "tap", "form": "FreeCreateForm", "path": "Panel/Button_Confirm"}, {"do": "frames", "n": 30},
                 {"do": "type", "form": "RenderSettingForm", "path": "Image_Bg/TMPInput_VideoName", "text": "killed"},
                 {"do": "tap", "form": "RenderSettingForm", "path": "Image_Bg/Button_Confirm"},
                 {"do": "mark", "name": "recording"}, {"do": "seconds", "t": 120}]
last = cont + [{"do": "saveComposition", "path": work + "/restored.json"}, {"do": "dump"}]
start = open(work + "/start.jsonl").read()
for name, lines in (("build", build), ("saves", saves), ("record", record), ("last", last)):
    with open(f"{work}/{name}.jsonl", "w") as f:
        f.write(start)
        for l in lines: f.write(json.dumps(l, ensure_ascii=False) + "\n")
PY

same() {  # same A B: two composition documents, their clocks aside
    python3 - "$1" "$2" <<'PY'
import json, sys
a, b = (json.load(open(f)) for f in sys.argv[1:3])
for d in (a, b):
    for i in d["items"]: i.pop("clock", None)
assert a == b, "documents differ:\n%s\n%s" % (json.dumps(a), json.dumps(b))
PY
}
# 1. Killed while an edit is under way: the draft is the composition as last committed.
run build editing 1.5
draft_reads
same "$work/expected.json" "$work/res/drafts/free.json"
# 2. Killed while drafts are being written, at three moments.
for wait in 0.7 1.9 3.1; do
    run saves saving "$wait"
    draft_reads
    if ls "$work/res/drafts" | grep -q damaged; then echo "a draft was damaged"; ls -l "$work/res/drafts"; exit 1; fi
done
# The drags were kept: the label's block no longer starts where it was built.
python3 - "$work/expected.json" "$work/res/drafts/free.json" <<'PY'
import json, sys
a, b = (json.load(open(f)) for f in sys.argv[1:3])
assert a["items"][4]["block"]["start"] != b["items"][4]["block"]["start"], "the drags were not kept"
PY
# 3. Killed while recording.
run record recording 2
draft_reads
cp "$work/res/drafts/free.json" "$work/before-last.json"
# 4. The next start offers the draft; continuing restores it exactly.
run last
same "$work/before-last.json" "$work/restored.json"
python3 - "$work/build.out" "$work/last.out" <<'PY'
import json, sys
dumps = [[json.loads(l)["dump"] for l in open(f) if l.startswith('{"dump"')][-1] for f in sys.argv[1:3]]
for key in ("entities", "bill"):
    assert dumps[0][key] == dumps[1][key], (key, dumps[0][key], dumps[1][key])
PY
grep -q '"draftOpened' "$work/last.out" || { echo "no draftOpened event"; exit 1; }
echo "drafts ok: killed during an edit, three saves and a recording; each time continued exactly"
