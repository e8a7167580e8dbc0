#!/usr/bin/env bash
# check_render.sh HOLOSTAGE [CHECK]: the demo records its composition in the app and saves it as
# a document when the output starts; `holostage render` of that document, with the demo's
# caches and no cloud, gives a video of the very same frames (framemd5) and a cover. CHECK, a
# script taking HOLOSTAGE and the demo's folder (check_items_visible.sh), then checks the same
# run's recording, so the demo is not run twice.
set -euo pipefail
bin="$(realpath "$1")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
cd "$work"
"$bin" demo --size 512 --title "render check" --composition "$work/composition.json" \
    --data "$work/cloud" --out "$work/output" --resources "$work/resources" \
    > "$work/demo.out" 2> "$work/demo.err" || { tail -40 "$work/demo.err"; exit 1; }
video="$(python3 "$here/../demo/paid_video.py" "$work/demo.out")"
python3 - "$work/composition.json" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
assert doc["format"] == "holostage-composition" and doc["version"] == 1, doc
kinds = [i["kind"] for i in doc["items"]]
assert kinds == ["model", "model", "effect", "picture", "sticker", "vtext", "label"], kinds
assert doc["render"] == {"title": "render check", "size": 512}, doc["render"]
PY
# The cloud is gone: every piece of content must come from the demo's caches.
"$bin" render "$work/composition.json" --size 512 --out "$work/rendered.mp4" \
    --resources "$work/resources" --deployment "$work/resources/deployment.json" \
    > "$work/render.out" 2> "$work/render.err" || { tail -40 "$work/render.err"; exit 1; }
grep -q 'recording 50%' "$work/render.err" || { echo "no progress line"; cat "$work/render.err"; exit 1; }
[ -s "$work/rendered.png" ] || { echo "no cover"; exit 1; }
frames() { ffmpeg -v error -i "$1" -map 0:v -f framemd5 - | grep -v '^#'; }
frames "$video" > "$work/app.md5"
frames "$work/rendered.mp4" > "$work/render.md5"
count="$(wc -l < "$work/app.md5")"
[ "$count" -eq 900 ] || { echo "the app's video has $count frames, not 900"; exit 1; }
if ! cmp -s "$work/app.md5" "$work/render.md5"; then
    echo "frames differ from the app's recording:"
    diff "$work/app.md5" "$work/render.md5" > "$work/md5.diff" || true
    head -10 "$work/md5.diff"
    echo "$(grep -c '^<' "$work/md5.diff") of $count frames differ"
    exit 1
fi
echo "render ok: $count frames equal to the app's recording"
if [ -n "${2:-}" ]; then
    "$2" "$bin" "$work"
fi
