#!/usr/bin/env bash
# check_studio.sh HOLOSTAGE journey|input: the studio in a window on a virtual display of its
# own, driven by a script through the window's own events, from a folder outside the repository.
#   journey  free mode, a model from the library, a picture from the chooser, a title typed
#            with CJK text events, output at 512; "pay", the uploaded video, and a screenshot of
#            the whole window with both the phone screen and the host panel drawn
#   input    a sticker spread by Ctrl-drag, zoomed by the wheel both ways, moved by a plain
#            drag; a picture dropped on the window; Escape as the phone's back key
#   language the 中文 chip: the composer takes its code, and the free creation screen opened
#            after it reads in Chinese where it read in English before
#   history  a sticker dragged, then Ctrl+Z takes the drag back and Ctrl+Shift+Z does it again
set -euo pipefail
bin="$(realpath "$1")"
what="$2"
work="$(mktemp -d)"
xvfb=""
cleanup() {
    [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
command -v Xvfb >/dev/null || { echo "Xvfb is not installed (scripts/setup installs it)"; exit 1; }
# A free display number, told by Xvfb once it is ready.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"
export TMPDIR="$work/tmp"
# The studio keeps its cloud under the data home when no --data is given: a scratch one.
export HOME="$work/home"
unset XDG_DATA_HOME  # the data home is the one under HOME
mkdir -p "$TMPDIR" "$work/elsewhere"
cd "$work/elsewhere"

group="Panel/BottomSetting/G_SettingGroup"
if [[ "$what" == journey ]]; then
cat > "$work/script.jsonl" <<EOF
{"do":"frames","n":30}
{"do":"click","form":"FreeCreateForm","path":"$group/Button_Model"}
{"do":"waitEvent","message":"selectMaterial","maxFrames":120}
{"do":"click","panel":"Library/List/Viewport/Content/Model_101"}
{"do":"waitBill","materials":1}
{"do":"frames","n":60}
{"do":"click","form":"FreeCreateForm","path":"$group/Button_Picture"}
{"do":"waitEvent","message":"selectFile","maxFrames":120}
{"do":"click","panel":"Pictures/List/Viewport/Content/#1"}
{"do":"frames","n":90}
{"do":"click","form":"FreeCreateForm","path":"Panel/Button_Confirm"}
{"do":"frames","n":20}
{"do":"click","form":"RenderSettingForm","path":"Image_Bg/TMPInput_VideoName"}
{"do":"keys","text":"Studio 你好"}
{"do":"select","form":"RenderSettingForm","path":"Image_Bg/Dropdown_Select","index":0}
{"do":"click","form":"RenderSettingForm","path":"Image_Bg/Button_Confirm"}
{"do":"waitEvent","message":"pay","maxFrames":30000}
{"do":"frames","n":30}
{"do":"windowshot","file":"$work/window.png"}
{"do":"quit"}
EOF
elif [[ "$what" == history ]]; then
cat > "$work/script.jsonl" <<EOF
{"do":"frames","n":30}
{"do":"click","form":"FreeCreateForm","path":"$group/Button_Paster"}
{"do":"frames","n":30}
{"do":"click","form":"ShowPasterForm","path":"Panel/Rec_PasterPanel/G_PasterScrollView/Viewport/Rec_PasterContent/#5"}
{"do":"click","form":"ShowPasterForm","path":"Panel/Rec_PasterPanel/line/Button_Confirm"}
{"do":"frames","n":30}
{"do":"click","form":"TimeLineForm","path":"Rec_MainTimeLine/MainTrackLine/G_ScrollView/Viewport/Rec_TrackContent/#0"}
{"do":"frames","n":60}
{"do":"dump"}
{"do":"mouse","form":"FreeCreateForm","path":"Panel/Image/View/Rec_PasterPos/#0","dx":-120,"dy":80,"frames":8}
{"do":"frames","n":60}
{"do":"dump"}
{"do":"key","key":"z","ctrl":true}
{"do":"frames","n":120}
{"do":"dump"}
{"do":"key","key":"z","ctrl":true,"shift":true}
{"do":"frames","n":120}
{"do":"dump"}
{"do":"quit"}
EOF
elif [[ "$what" == language ]]; then
cat > "$work/script.jsonl" <<EOF
{"do":"frames","n":30}
{"do":"windowshot","file":"$work/english.png"}
{"do":"click","panel":"Host/Language/Toggle_zh"}
{"do":"click","panel":"Host/Mode/Toggle_template"}
{"do":"frames","n":10}
{"do":"click","panel":"Host/Mode/Toggle_free"}
{"do":"frames","n":60}
{"do":"dump"}
{"do":"windowshot","file":"$work/chinese.png"}
{"do":"quit"}
EOF
else
cp "$(dirname "$bin")/../../share/holostage/samples/pictures/sunset.png" "$work/dropped photo.png"
cat > "$work/script.jsonl" <<EOF
{"do":"frames","n":30}
{"do":"click","form":"FreeCreateForm","path":"$group/Button_Paster"}
{"do":"frames","n":30}
{"do":"click","form":"ShowPasterForm","path":"Panel/Rec_PasterPanel/G_PasterScrollView/Viewport/Rec_PasterContent/#5"}
{"do":"click","form":"ShowPasterForm","path":"Panel/Rec_PasterPanel/line/Button_Confirm"}
{"do":"frames","n":30}
{"do":"click","form":"TimeLineForm","path":"Rec_MainTimeLine/MainTrackLine/G_ScrollView/Viewport/Rec_TrackContent/#0"}
{"do":"frames","n":20}
{"do":"dump"}
{"do":"mouse","form":"FreeCreateForm","path":"Panel/Image/View/Rec_PasterPos/#0","dx":160,"dy":0,"ctrl":true,"frames":8}
{"do":"dump"}
{"do":"wheel","form":"FreeCreateForm","path":"Panel/Image/View/Rec_PasterPos/#0","notches":-3}
{"do":"dump"}
{"do":"wheel","form":"FreeCreateForm","path":"Panel/Image/View/Rec_PasterPos/#0","notches":2}
{"do":"dump"}
{"do":"mouse","form":"FreeCreateForm","path":"Panel/Image/View/Rec_PasterPos/#0","dx":-120,"dy":80,"frames":8}
{"do":"dump"}
{"do":"click","form":"CommonButtonForm","path":"Panel/Image/Button_Close"}
{"do":"frames","n":10}
{"do":"click","form":"FreeCreateForm","path":"$group/Button_Picture"}
{"do":"waitEvent","message":"selectFile","maxFrames":120}
{"do":"drop","file":"$work/dropped photo.png"}
{"do":"frames","n":60}
{"do":"dump"}
{"do":"key","key":"escape"}
{"do":"waitEvent","message":"back","maxFrames":60}
{"do":"quit"}
EOF
fi

status=0
timeout 900 "$bin" studio --script "$work/script.jsonl" > "$work/out" 2> "$work/err" || status=$?
if [[ "$status" != 0 ]]; then
    echo "studio exited with $status"; tail -40 "$work/err"; exit 1
fi
if grep -E "\[(error|warning)\]" "$work/err"; then
    echo "the studio logged errors or warnings"; exit 1
fi

python3 - "$what" "$work" <<'PY'
import glob, json, subprocess, sys
what, work = sys.argv[1], sys.argv[2]
lines = [json.loads(l) for l in open(f"{work}/out") if l.strip()]
events = [json.loads(l["arg"]) for l in lines if l.get("arg")]

def pixels(png):
    """The picture as rows of (r, g, b), top row first."""
    probe = json.loads(subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=width,height",
                                       "-of", "json", png], capture_output=True, text=True, check=True).stdout)
    w, h = probe["streams"][0]["width"], probe["streams"][0]["height"]
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True, check=True).stdout
    assert len(raw) == w * h * 3
    return w, h, raw

def region(shot, box):
    w, h, raw = shot
    x0, y0, bw, bh = (int(v) for v in box)
    out = []
    for y in range(max(y0, 0), min(y0 + bh, h), 2):
        row = raw[(y * w + max(x0, 0)) * 3:(y * w + min(x0 + bw, w)) * 3]
        out.extend(tuple(row[i:i + 3]) for i in range(0, len(row), 6))
    return out

def the_sticker(dump):
    """The one active sticker node of a scene dump."""
    found = []
    def walk(n):
        if "PasterScaling" in n["components"] and n["active"]:
            found.append(n)
        for c in n["children"]:
            walk(c)
    for n in dump["scene"]:
        walk(n)
    assert len(found) == 1, f"one sticker expected, found {len(found)}"
    return found[0]

if what == "journey":
    pays = [e for e in events if e.get("message") == "pay"]
    assert len(pays) == 1, f"one pay, got {events}"
    pay = pays[0]
    # The title went through the window's text events into the phone's input field.
    assert pay["title"] == "Studio 你好", pay
    assert json.loads(pay["materials"]) == [{"type": "2", "id": "101"}], pay
    # The video the local cloud stored in the studio's own data folder, named by the title, still
    # there after the studio quit: the Result panel's "Open folder" shows it.
    videos = glob.glob(f"{work}/home/.local/share/holostage/studio/cloud/objects/*/*/*_Studio 你好.mp4")
    assert len(videos) == 1, videos
    probe = json.loads(subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                       "stream=codec_name,width,height", "-of", "json", videos[0]],
                                      capture_output=True, text=True, check=True).stdout)["streams"][0]
    assert (probe["codec_name"], probe["width"], probe["height"]) == ("h264", 512, 512), probe
    shot = [l for l in lines if "windowshot" in l][-1]
    layout = shot["layout"]
    picture = pixels(shot["windowshot"])
    assert [picture[0], picture[1]] == layout["window"], (picture[:2], layout["window"])
    phone = region(picture, layout["phone"])
    # The phone shows the free creation screen with a model and a picture: many colours, and
    # its light and dark parts.
    assert len(set(phone)) > 500, f"phone screen looks empty: {len(set(phone))} colours"
    # The panel: cards drawn (grey 0.13, rows and fields 0.2, on the 0.07 background) and words
    # in each card.
    for card in ("Host", "Library", "Pictures", "Result", "Events"):
        px = region(picture, layout[card])
        card_grey = sum(1 for p in px if 28 <= p[0] <= 60 and abs(p[0] - p[2]) < 4) / len(px)
        bright = sum(1 for p in px if min(p) > 180)
        assert card_grey > 0.3, f"{card}: no card drawn ({card_grey:.2f})"
        assert bright > 40, f"{card}: nothing written ({bright} bright pixels)"
    events_box = layout["Events"]
    # The events log lists the pay event at the top: its entry's words sit in the upper part.
    top = region(picture, [events_box[0], events_box[1] + 60, events_box[2], 200])
    assert sum(1 for p in top if min(p) > 180) > 100, "the events log is empty"
    print(f"studio journey ok: pay {pay['resultId']}, video {probe['width']}x{probe['height']}, "
          f"{len(set(phone))} colours on the phone")
elif what == "language":
    dump = [l["dump"] for l in lines if "dump" in l][-1]
    assert dump["state"]["language"] == "zh", dump["state"]
    assert "FreeCreateForm" in dump["forms"], dump["forms"]
    shots = [l for l in lines if "windowshot" in l]
    english, chinese = (pixels(s["windowshot"]) for s in shots)
    box = shots[-1]["layout"]["phone"]
    before, after = region(english, box), region(chinese, box)
    # The same screen, empty of items: only its words differ, in every bar that has some.
    bright_before = sum(1 for p in before if min(p) > 180)
    bright_after = sum(1 for p in after if min(p) > 180)
    assert bright_before > 100 and bright_after > 100, (bright_before, bright_after)
    changed = sum(1 for a, b in zip(before, after) if max(abs(x - y) for x, y in zip(a, b)) > 40)
    assert changed > 200, f"the screen reads the same after the 中文 chip: {changed} pixels changed"
    # The title bar (its top tenth) is where the screen's name is written.
    top = int(len(before) * 0.1)
    changed_top = sum(1 for a, b in zip(before[:top], after[:top])
                      if max(abs(x - y) for x, y in zip(a, b)) > 40)
    assert changed_top > 50, f"the title did not change: {changed_top} pixels"
    print(f"studio language ok: {changed} pixels of the phone changed, {changed_top} in its title")
elif what == "history":
    dumps = [l["dump"] for l in lines if "dump" in l]
    sticker = lambda dump: the_sticker(dump)["localPosition"][:2]
    placed, dragged, undone, redone = (sticker(d) for d in dumps[:4])
    assert dragged[0] < placed[0] and dragged[1] > placed[1], f"the drag moves it: {placed} -> {dragged}"
    near = lambda a, b: max(abs(x - y) for x, y in zip(a, b)) < 1e-3
    assert near(undone, placed), f"Ctrl+Z takes the drag back: {dragged} -> {undone}, not {placed}"
    assert near(redone, dragged), f"Ctrl+Shift+Z does it again: {undone} -> {redone}, not {dragged}"
    print(f"studio history ok: {placed} -> drag {dragged} -> Ctrl+Z {undone} -> Ctrl+Shift+Z {redone}")
else:
    dumps = [l["dump"] for l in lines if "dump" in l]
    def sticker(dump):
        node = the_sticker(dump)
        return node["localScale"][0], node["localPosition"][:2]
    (s0, p0), (s1, p1), (s2, p2), (s3, p3), (s4, p4) = (sticker(d) for d in dumps[:5])
    before = [e["type"] for e in dumps[4]["entities"]]
    kinds = [e["type"] for e in dumps[5]["entities"]]
    assert not any("Picture" in k for k in before), before
    assert any("Picture" in k for k in kinds), f"the dropped picture became an item: {kinds}"
    assert s1 > s0 + 0.05, f"Ctrl-drag spreads: {s0} -> {s1}"
    assert s2 < s1 - 0.05, f"the wheel towards the user zooms out: {s1} -> {s2}"
    assert s3 > s2 + 0.05, f"the wheel away from the user zooms in: {s2} -> {s3}"
    assert abs(s4 - s3) < 1e-4, f"a plain drag does not scale: {s3} -> {s4}"
    assert p4[0] < p3[0] and p4[1] > p3[1], f"a plain drag moves left and up: {p3} -> {p4}"
    assert any(e.get("message") == "back" for e in events), "Escape is the back key"
    print(f"studio input ok: scale {s0:.2f} -> ctrl-drag {s1:.2f} -> wheel {s2:.2f} -> {s3:.2f}")
PY
