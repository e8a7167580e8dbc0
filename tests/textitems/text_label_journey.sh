#!/usr/bin/env bash
# text_label_journey.sh HOLOSTAGE: a 3D text and a label composed through `holostage run`
# against a local cloud, recorded at 720, then the registered video is decoded and checked.
set -uo pipefail
bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/holostage-textlabel-XXXXXX")"
keep="${HOLO_KEEP_JOURNEY:-}"
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
"$bin" cloud --data "$work/cloud" --port "$port" --content samples/content --token journey > "$work/cloud.log" 2>&1 &
cloud=$!
cleanup() { kill "$cloud" 2>/dev/null; wait "$cloud" 2>/dev/null; [[ -n "$keep" ]] || rm -rf "$work"; }
trap cleanup EXIT
base="http://127.0.0.1:$port"
for _ in $(seq 50); do grep -q listening "$work/cloud.log" && break; sleep 0.1; done
cat > "$work/deployment.json" <<JSON
{"assetBucketBase":"$base","store":{"china":"$base"},"cloud":{"china":"$base"},
 "storageDomainSuffix":".localhost:$port","storageScheme":"http"}
JSON
sed -e "s|@BASE@|$base|g" -e "s|@WORK@|$work|g" "$here/text_label_journey.jsonl" > "$work/script.jsonl"
if ! "$bin" run "$work/script.jsonl" --deployment "$work/deployment.json" > "$work/out.jsonl" 2> "$work/err.log"; then
    echo "journey failed"; grep -v '\[info\]' "$work/err.log" | tail -20; exit 1
fi
"$bin" cloud --data "$work/cloud" --list > "$work/files.txt" 2>&1
python3 - "$work" <<'PY'
import json, os, re, subprocess, sys
work = sys.argv[1]
lines = [json.loads(l) for l in open(os.path.join(work, "out.jsonl")) if l.strip().startswith("{")]
pays = [json.loads(l["arg"]) for l in lines if l.get("arg") and '"pay"' in l["arg"]]
assert len(pays) == 1, f"one pay event, got {len(pays)}"
pay = pays[0]
assert pay["title"] == "texts and labels", pay
assert json.loads(pay["materials"]) == [], f"texts and labels are no host materials: {pay['materials']}"

# The scene before output: the text's letters (one node per character) and the label's design.
dump = next(l["dump"] for l in lines if "dump" in l)
assert [e["type"] for e in dump["entities"]] == ["VTextEntity", "LabelEntity"], dump["entities"]
def walk(node, path=()):
    yield node, path
    for c in node.get("children", []):
        yield from walk(c, path + (node["name"],))
nodes = [n for root in dump["scene"] for n in walk(root)]
containers = [n for n, _ in nodes if n["name"] == "Container"]
assert containers, "the 3D text's container is in the scene"
letters = containers[0]["children"]
assert len(letters) == 1, letters
glyphs = "".join(c["name"] for c in letters[0]["children"])
assert glyphs == "Hello世界3D", f"letters of the edited text: {glyphs}"
assert abs(letters[0]["localScale"][2] - 4) < 1e-4, f"thickness 4 on the letters: {letters[0]['localScale']}"
assert any(p and "object" in p for n, p in nodes if n["name"] == "Container"), "the text rides its path"
designs = [(n, p) for n, p in nodes if n["name"] == "pricetag_03"]
assert designs and "object" in designs[0][1], "the ribbon design rides its path"

files = {}
for l in open(os.path.join(work, "files.txt")):
    cols = re.split(r"\s{2,}", l.strip())
    if cols and cols[0].isdigit():
        files[int(cols[0])] = cols[-1]
path = files[int(pay["resultId"])]
probe = json.loads(subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "stream=codec_name,width,height", "-of", "json", path],
                                  capture_output=True, text=True, check=True).stdout)["streams"][0]
assert (probe["codec_name"], probe["width"], probe["height"]) == ("h264", 720, 720), probe

def frame(t):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-ss", str(t), "-i", path, "-frames:v", "1", "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout
    return [raw[i:i + 3] for i in range(0, len(raw), 3)]
for t in (2, 15, 28):
    px = frame(t)
    orange = sum(1 for r, g, b in px if r > 170 and 80 < g < 190 and b < 70)  # the letters
    red = sum(1 for r, g, b in px if r > 120 and g < 50 and b < 70)          # the ribbon
    yellow = sum(1 for r, g, b in px if r > 190 and g > 190 and b < 110)     # the label's words
    share = lambda n: n / len(px)
    assert share(orange) > 0.01, f"{t}s: orange letters cover {share(orange):.4f}"
    assert share(red) > 0.005, f"{t}s: the ribbon covers {share(red):.4f}"
    assert yellow > 60, f"{t}s: {yellow} yellow pixels of the label's words"
    print(f"{t}s: letters {share(orange):.3f}, ribbon {share(red):.3f}, label words {yellow} px")
print("text and label journey ok")
PY
