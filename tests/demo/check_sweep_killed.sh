#!/usr/bin/env bash
# check_sweep_killed.sh HOLOSTAGE CONTENT: runs that end mid-load remove their working folder;
# runs killed with -9 while recording and while uploading leave theirs, and the next run sweeps
# them (the minimum age made 0, the sweep the same), while a video kept by a run whose upload
# failed stays.
set -euo pipefail
bin="$(realpath "$1")"
content="$(realpath "$2")"
work="$(mktemp -d)"
pids=()
cleanup() {
    for p in "${pids[@]}"; do
        kill -9 "$p" 2> /dev/null || true
        wait "$p" 2> /dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
export TMPDIR="$work/tmp" HOME="$work/home"
unset XDG_DATA_HOME  # the data home is the one under HOME
mkdir -p "$TMPDIR"
cd "$work"
# The content of the effect, and a cloud that takes connections and never answers.
"$bin" cloud --data "$work/cloud" --content "$content" --port 0 > cloud.out 2> cloud.err &
pids+=($!)
python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8)
print(s.getsockname()[1], flush=True)
held = []
end = time.time() + 300
while time.time() < end:
    s.settimeout(1)
    try: held.append(s.accept()[0])
    except socket.timeout: pass
' > silent.port &
pids+=($!)
for _ in $(seq 100); do [ -s cloud.out ] && [ -s silent.port ] && break; sleep 0.1; done
base="$(awk 'NR == 1 {print $3}' cloud.out)"
silent="http://127.0.0.1:$(cat silent.port)"
journey() {  # journey SERVER RESOURCES [FRAMES]: one effect, then output at 512 named "killed"
    printf '%s\n' \
        "{\"message\":\"resourcePath\",\"path\":\"$2\"}" \
        "{\"message\":\"server\",\"server\":\"$1\"}" \
        '{"message":"token","token":"t"}' \
        '{"message":"unityStartMode","mode":"free"}' \
        '{"do":"frames","n":30}' \
        '{"do":"tap","form":"FreeCreateForm","path":"Panel/BottomSetting/G_SettingGroup/Button_Effects"}' \
        "{\"message\":\"selectMaterial\",\"materials\":[{\"type\":\"3\",\"id\":\"201\",\"url\":\"$base/assets/Android/effects/halo\"}]}" \
        '{"do":"waitBill","materials":1}' \
        '{"do":"frames","n":60}' \
        '{"do":"tap","form":"FreeCreateForm","path":"Panel/Button_Confirm"}' \
        '{"do":"frames","n":30}' \
        '{"do":"type","form":"RenderSettingForm","path":"Image_Bg/TMPInput_VideoName","text":"killed"}' \
        '{"do":"select","form":"RenderSettingForm","path":"Image_Bg/Dropdown_Select","index":0}' \
        '{"do":"tap","form":"RenderSettingForm","path":"Image_Bg/Button_Confirm"}' \
        "{\"do\":\"frames\",\"n\":${3:-3000}}"
}
# killed_when NAME PATTERN: runs the journey against the silent cloud, kills it with -9 once a
# file matching PATTERN is in its run's folder, and prints the folder.
killed_when() {
    journey "$silent" "$work/res-$1" > "$1.jsonl"
    "$bin" run "$1.jsonl" > "$1.out" 2> "$1.err" &
    local pid=$!
    pids+=($pid)
    local folder=""
    for _ in $(seq 1200); do
        folder="$(ls -d "$TMPDIR/holostage-cache/run-$pid-"* 2> /dev/null | head -1 || true)"
        if [ -n "$folder" ] && compgen -G "$folder/$2" > /dev/null; then break; fi
        kill -0 "$pid" 2> /dev/null || { echo "$1: the run ended by itself"; tail -20 "$1.err"; exit 1; }
        sleep 0.1
    done
    compgen -G "$folder/$2" > /dev/null || { echo "$1: never reached $2"; exit 1; }
    kill -9 "$pid"
    wait "$pid" 2> /dev/null || true
    echo "$folder"
}
# Runs that end while a model is still being fetched, unpacked or imported leave no working
# folder behind (several ends, so that some fall mid-load whatever the machine's speed).
sed -e "s#127.0.0.1:8765/content#${base#http://}#g" -e "s#127.0.0.1:8765#${base#http://}#g" \
    "$(dirname "$bin")/../../share/holostage/assets/deployment.json" > midload-deployment.json
for n in 3 4 5 6 7 8 10 12 14 17 20; do
    printf '%s\n' "{\"message\":\"resourcePath\",\"path\":\"$work/res-midload\"}" \
        '{"message":"unityStartMode","mode":"free"}' '{"do":"frames","n":10}' \
        "{\"message\":\"selectMaterial\",\"materials\":[{\"type\":\"2\",\"id\":\"101\",\"url\":\"$base/models/robot.zip\"}]}" \
        "{\"do\":\"frames\",\"n\":$n}" > midload.jsonl
    "$bin" run midload.jsonl --deployment midload-deployment.json > midload.out 2> midload.err ||
        { echo "the mid-load run failed"; tail midload.err; exit 1; }
    if compgen -G "$TMPDIR/holostage-cache/run-*" > /dev/null; then
        echo "a run ended $n frames into a model load left its folder:"
        find "$TMPDIR/holostage-cache" | head; exit 1
    fi
done
recording="$(killed_when recording 'recording-*.mp4')"
uploading="$(killed_when uploading 'killed.mp4')"
[ -f "$uploading/Screenshot.png" ] || { echo "the upload was not under way"; exit 1; }
# A run whose upload fails outright (nothing listens) keeps its video where no sweep looks.
journey "http://127.0.0.1:9" "$work/res-failed" 1000 > failed.jsonl
"$bin" run failed.jsonl > failed.out 2> failed.err
kept="$work/res-failed/Output/killed.mp4"
[ -f "$kept" ] && [ -f "$work/res-failed/Output/killed.png" ] ||
    { echo "the failed upload's video and cover were not kept"; tail -20 failed.err; exit 1; }
grep -q "kept at '$kept'" failed.err || { echo "the failed upload does not say where its video is"; exit 1; }
[ -d "$recording" ] && [ -d "$uploading" ] || { echo "the killed runs' folders are already gone"; exit 1; }
"$(dirname "$0")/check_outputs_kept.sh" "$bin" "$kept" "$work/res-failed/Output/killed.png"
for folder in "$recording" "$uploading"; do
    [ ! -e "$folder" ] || { echo "not swept: $folder"; ls -la "$folder"; exit 1; }
done
echo "killed runs swept: $(basename "$recording") (recording), $(basename "$uploading") (uploading)"
