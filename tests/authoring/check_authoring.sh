#!/usr/bin/env bash
# check_authoring.sh HOLOSTAGE gltf|obj|kinds SOURCE_DIR|validate VALIDATOR_WORK VALIDATOR_RUN
#   gltf: a template written the way a general 3D tool exports glTF (nodes named Modify_...,
#         a text in node extras, a picture beside the .gltf, no description file) is packed,
#         `holostage check` lists its three items, a copy whose model slot is empty is refused,
#         and template mode opens it with three items through the runner.
#   obj:  a description whose template mesh is an OBJ with a material and a texture is packed;
#         the bundle carries the texture and the model slot takes the OBJ as its default model.
#   kinds: label designs (one without its text is refused), an effect and model packages (one
#         without a model is refused) are checked.
#   validate: the template bundles pass the Khronos glTF validator.
set -euo pipefail
bin="$(realpath "$1")"
mode="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
src="$work/sources"
out="$work/content"
mkdir -p "$src/meshes" "$out"
here="$(cd "$(dirname "$0")" && pwd)"
python3 "$here/make_sources.py" "$src"
if ! "$bin" pack --sources "$src" --out "$out" > "$work/pack.log" 2>&1; then
    echo "pack failed"; cat "$work/pack.log"; exit 1
fi

case "$mode" in
gltf)
    "$bin" check "$out/templates/card" > "$work/check.txt" 2> "$work/check.err" || {
        echo "check refused the sound template"; cat "$work/check.txt" "$work/check.err"; exit 1; }
    rc=0
    "$bin" check "$out/templates/card_broken" > "$work/broken.txt" 2> "$work/broken.err" || rc=$?
    cat > "$work/journey.jsonl" <<JSONL
{"message":"resourcePath","path":"$work/res"}
{"message":"language","language":"en-US"}
{"message":"layout","layout":{"inset":{"top":"0","bottom":"0"}}}
{"message":"unityStartMode","mode":"template"}
{"do":"frames","n":10}
{"message":"selectMaterial","materials":[{"type":"4","id":"900","url":"file://$out/templates/card"}]}
{"do":"frames","n":90}
{"do":"dump"}
{"do":"tap","form":"TemplateCreateForm","path":"Panel/Scroll View/Viewport/Rec_ButtonContent/#1/Button"}
{"do":"waitEvent","message":"selectFile","maxFrames":30}
{"message":"select","url":"$src/photo.png"}
{"do":"frames","n":20}
{"do":"tap","form":"TemplateCreateForm","path":"Panel/Scroll View/Viewport/Rec_ButtonContent/#2/Button"}
{"do":"waitEvent","message":"selectMaterial","maxFrames":30}
JSONL
    "$bin" run "$work/journey.jsonl" --no-render > "$work/journey.out" 2> "$work/journey.err" || {
        echo "the template journey failed"; tail -30 "$work/journey.err"; exit 1; }
    if grep "protocol: event" "$work/journey.err"; then echo "events that do not fit the protocol"; exit 1; fi
    python3 - "$work" "$rc" <<'PY'
import json, sys
work, rc = sys.argv[1], int(sys.argv[2])
check = open(f"{work}/check.txt").read()
for want in ['item text 1 "Modify_Character"', 'item picture 1 "Modify_Texture"',
             'item model 1 "Modify_Model"', 'animation "Bob"', "the app accepts it"]:
    assert want in check, f"check does not list {want!r}:\n{check}"
broken = open(f"{work}/broken.txt").read()
assert rc == 1, f"check accepted a template whose model slot is empty (exit {rc}):\n{broken}"
assert 'problem: item "Modify_Model" (model) lacks a default model' in broken, broken
assert 'item text 1' in broken and 'item picture 1' in broken, broken
lines = [json.loads(l) for l in open(f"{work}/journey.out") if l.strip()]
dump = next(l["dump"] for l in lines if "dump" in l)
assert "TemplateCreateForm" in dump["forms"], dump["forms"]
def find(nodes, name):
    for n in nodes:
        if n["name"] == name:
            return n
        hit = find(n["children"], name)
        if hit:
            return hit
content = find(dump["scene"], "Rec_ButtonContent")
assert content and len(content["children"]) == 3, content and [c["name"] for c in content["children"]]
asked = [json.loads(l["arg"]) for l in lines if l.get("arg")]
assert {"message": "selectFile", "type": "image"} in asked, asked
assert {"message": "selectMaterial", "type": "2", "mode": "template"} in asked, asked
assert '[{"type":"4","id":"900"}]' == dump["bill"], dump["bill"]
print("template from a tool's glTF: three items listed, opened and asked for; broken slot refused")
PY
    ;;
obj)
    "$bin" check "$out/templates/chair" > "$work/check.txt" 2>&1 || {
        echo "check refused the OBJ template"; cat "$work/check.txt"; exit 1; }
    python3 - "$out/templates/chair" "$work/check.txt" <<'PY'
import json, struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:4] == b"glTF"
length = struct.unpack("<I", data[12:16])[0]
doc = json.loads(data[20:20 + length])
images = doc.get("images", [])
assert images and all("bufferView" in i and "uri" not in i for i in images), images
textured = [m for m in doc["materials"] if "baseColorTexture" in m.get("pbrMetallicRoughness", {})]
assert textured, doc["materials"]
assert any(m["name"] == "Wood" for m in textured), [m["name"] for m in doc["materials"]]
names = [n["name"] for n in doc["nodes"]]
slot = next(n for n in doc["nodes"] if n["name"] == "Modify_Model")
first = doc["nodes"][slot["children"][0]]
assert "mesh" in first or first.get("children"), first
check = open(sys.argv[2]).read()
assert 'item model 1 "Modify_Model"' in check and "texture 4 x 4 as _MainTex" in check, check
print("OBJ mesh with its texture packed:", names)
PY
    ;;
kinds)
    # Label designs, an effect and model packages, as the app loads them.
    samples="$3/samples/content"
    rc=0
    "$bin" check "$out/labels/pricetag" --as label > "$work/labels.txt" 2>&1 || rc=$?
    "$bin" check "$samples/assets/Android/effects/halo" > "$work/effect.txt" 2>&1
    "$bin" check "$samples/models/robot.zip" > "$work/robot.txt" 2>&1
    (cd "$src" && zip -q "$work/nomodel.zip" photo.png)
    prc=0
    "$bin" check "$work/nomodel.zip" > "$work/nomodel.txt" 2>&1 || prc=$?
    python3 - "$work" "$rc" "$prc" <<'PY'
import sys
work, rc, prc = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
labels = open(f"{work}/labels.txt").read()
assert rc == 1 and 'label design "tag_ok": board' in labels, labels
assert 'problem: label design "tag_plain" has no Text' in labels, labels
effect = open(f"{work}/effect.txt").read()
assert "effect bundle" in effect and 'animation "effect_halo"' in effect and "the app accepts it" in effect, effect
robot = open(f"{work}/robot.txt").read()
for want in ["model size ", "front: ", 'part "Body": _BumpMap', 'part "Visorboli": glass', "the app accepts it"]:
    assert want in robot, f"{want!r} missing:\n{robot}"
nomodel = open(f"{work}/nomodel.txt").read()
assert prc == 1 and "problem: no model file" in nomodel, nomodel
print("label designs, an effect and model packages checked as the app loads them")
PY
    ;;
validate)
    "$4" "$3" "$out/templates"
    ;;
*)
    echo "unknown mode $mode"; exit 2 ;;
esac
