#!/usr/bin/env bash
# check_frame_digests.sh HOLOSTAGE FRAMES_DIR: the frames that rendering hands to the encoder
# for the demo scenes, at 512, are the very frames recorded in FRAMES_DIR (one MD5 a frame).
# free: the free-mode demo's composition rendered from its document, with the effect's own clock
# set to a fixed time, so no wall-clock wait in the journey can move it.
# template: the template-mode demo's own recording. Its frames depend on the composition only, so
# a load that makes the picture or the model arrive some frames later changes nothing.
# A rendering change that moves one pixel of one frame fails here, whatever the encoder does.
# After a change that is meant to alter pictures, look at the frames, then rewrite the lists
# with UPDATE=1. The lists hold for the software rasteriser of the packaged Mesa.
set -euo pipefail
bin="$(realpath "$1")"
frames="$(realpath "$2")"
work="$(mktemp -d)"
template_demo=""
cleanup() {
    [ -z "$template_demo" ] || kill "$template_demo" 2> /dev/null || true
    [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
export TMPDIR="$work/tmp"
export HOME="$work/home"
unset XDG_DATA_HOME
mkdir -p "$TMPDIR"
cd "$work"

# The template demo runs beside the free one: each has its own folders and cloud port.
"$bin" demo --mode template --size 512 --title "frames" --data "$work/template-cloud" \
    --out "$work/template-output" --resources "$work/template-resources" \
    --frame-digests "$work/template.md5" > "$work/template.out" 2> "$work/template.err" &
template_demo=$!
"$bin" demo --size 512 --title "frames" --composition "$work/composition.json" \
    --data "$work/cloud" --out "$work/output" --resources "$work/resources" \
    > "$work/demo.out" 2> "$work/demo.err" || { tail -40 "$work/demo.err"; exit 1; }
python3 - "$work/composition.json" "$work/fixed.json" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
effects = [i for i in doc["items"] if i["kind"] == "effect"]
assert effects, "the demo's composition has no effect"
for e in effects:
    e["clock"] = [12.5 for _ in e.get("clock", [0])]
json.dump(doc, open(sys.argv[2], "w"), indent=2)
PY
"$bin" render "$work/fixed.json" --size 512 --out "$work/free.mp4" --resources "$work/resources" \
    --deployment "$work/resources/deployment.json" --frame-digests "$work/free.md5" \
    > "$work/render.out" 2> "$work/render.err" || { tail -40 "$work/render.err"; exit 1; }
rc=0
wait "$template_demo" || rc=$?
template_demo=""
[ "$rc" -eq 0 ] || { echo "template demo failed"; tail -40 "$work/template.err"; exit 1; }

failed=0
for scene in free template; do
    got="$work/$scene.md5"
    want="$frames/$scene-512.md5"
    count="$(grep -vc '^#' "$got" || true)"
    [ "$count" -eq 900 ] || { echo "$scene: $count frames reached the encoder, not 900"; failed=1; }
    if [ -n "${UPDATE:-}" ]; then
        cp "$got" "$want"
        echo "$scene: $want rewritten"
        continue
    fi
    if cmp -s "$got" "$want"; then
        echo "$scene: $count frames equal to the recorded ones"
        continue
    fi
    python3 - "$scene" "$want" "$got" <<'PY'
import sys
scene, want, got = sys.argv[1:]
a = [l.strip() for l in open(want) if not l.startswith("#")]
b = [l.strip() for l in open(got) if not l.startswith("#")]
differ = [i for i in range(max(len(a), len(b))) if i >= len(a) or i >= len(b) or a[i] != b[i]]
print(f"{scene}: {len(differ)} of {len(a)} frames differ from {want}; first: {differ[:10]}")
PY
    failed=1
done
exit "$failed"
