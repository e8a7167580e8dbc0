#!/usr/bin/env bash
# check_items_visible.sh HOLOSTAGE [DEMO]: in the free demo's recording at 5, 15 and 25 s, at
# least half of each item's own pixels are seen. An item's own pixels are those it draws rendered
# alone at the same time (its saved composition with only that item, through `holostage render`);
# one is seen where the full frame shows about the same colour there. DEMO is a folder where
# `holostage demo --size 512` already ran with --composition DEMO/composition.json, --data,
# --out and --resources DEMO/resources, its output in DEMO/demo.out (check_render.sh leaves one);
# without it the demo runs here first.
set -euo pipefail
bin="$(realpath "$1")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
cd "$work"
demo="${2:-$work}"
if [ -z "${2:-}" ]; then
    "$bin" demo --size 512 --composition "$work/composition.json" \
        --data "$work/cloud" --out "$work/output" --resources "$work/resources" \
        > "$work/demo.out" 2> "$work/demo.err" || { tail -40 "$work/demo.err"; exit 1; }
fi
video="$(python3 "$here/paid_video.py" "$demo/demo.out")"
count="$(python3 - "$demo/composition.json" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
# The timeline loops at its latest block's end: a sticker far outside the view keeps the
# clip's 30 s without drawing anything.
keeper = {"kind": "sticker", "sticker": 0, "stickerPosition": [100000.0, 100000.0],
          "stickerScale": 1.0, "block": {"start": 0.0, "length": 30.0}}
for i, item in enumerate(doc["items"]):
    alone = dict(doc, items=[item, keeper])
    json.dump(alone, open(f"alone{i}.json", "w"))
print(len(doc["items"]))
PY
)"
[ "$count" -eq 7 ] || { echo "the demo composed $count items, not 7"; exit 1; }
# Two renders at a time: a CI machine has two cores.
render() {
    "$bin" render "alone$1.json" --size 512 --out "alone$1.mp4" --resources "$demo/resources" \
        --deployment "$demo/resources/deployment.json" > /dev/null 2> "alone$1.err" ||
        { tail -20 "alone$1.err"; return 1; }
}
for ((i = 0; i < count; i += 2)); do
    render $i &
    first=$!
    second=
    if ((i + 1 < count)); then
        render $((i + 1)) &
        second=$!
    fi
    wait $first || exit 1
    [ -z "$second" ] || wait $second || exit 1
done
# One decoded frame as raw RGB.
frame() { ffmpeg -v error -i "$1" -vf "select=eq(n\,$2)" -vframes 1 -f rawvideo -pix_fmt rgb24 "$3"; }
for t in 5 15 25; do
    frame "$video" $((t * 30)) "full$t.rgb"
    for ((i = 0; i < count; i++)); do frame "alone$i.mp4" $((t * 30)) "alone$i-$t.rgb"; done
done
python3 - "$demo/composition.json" <<'PY'
import json, sys
kinds = [i["kind"] for i in json.load(open(sys.argv[1]))["items"]]
# An item draws a pixel where it stands out of the black background by this much; the full
# frame shows it where it is this close (levels of 255, the largest of the three channels:
# H.264 at this size moves flat colours by a few levels, edges by more).
OWN, SAME = 48, 40
failed = []
for t in (5, 15, 25):
    full = open(f"full{t}.rgb", "rb").read()
    for i, kind in enumerate(kinds):
        alone = open(f"alone{i}-{t}.rgb", "rb").read()
        own = seen = 0
        for p in range(0, len(alone), 3):
            a = alone[p:p + 3]
            if max(a) < OWN:
                continue
            own += 1
            f = full[p:p + 3]
            if max(abs(a[0] - f[0]), abs(a[1] - f[1]), abs(a[2] - f[2])) <= SAME:
                seen += 1
        share = seen / own if own else 0.0
        print(f"{t:2d} s  {kind:8s} {own:6d} own pixels, {share:5.1%} seen")
        if own == 0 or share < 0.5:
            failed.append(f"{kind} at {t} s ({share:.0%} of {own})")
if failed:
    sys.exit("less than half seen: " + ", ".join(failed))
print("every item at least half seen at 5, 15 and 25 s")
PY
