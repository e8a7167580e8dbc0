#!/bin/sh
# `holostage upload` against `holostage cloud`: the printed id is registered, the stored bytes
# are the file's, `holostage cloud --list` shows it, and the token never reaches the output.
#   cli_upload_test.sh HOLOSTAGE SCRATCH_DIR
set -u
holostage=$1
dir=$2/cli-upload
rm -rf "$dir"
mkdir -p "$dir"
token="cli-token-$$-secret"
fail() { echo "FAILED: $*"; cat "$dir/cloud.log" 2>/dev/null; kill "$cloud" 2>/dev/null; exit 1; }

"$holostage" cloud --data "$dir/data" --port 0 --token "$token" >"$dir/cloud.out" 2>"$dir/cloud.log" &
cloud=$!
port=""
for _ in $(seq 1 100); do
    port=$(sed -n 's#^listening on http://127.0.0.1:\([0-9]*\)$#\1#p' "$dir/cloud.out")
    [ -n "$port" ] && break
    sleep 0.05
done
[ -n "$port" ] || fail "holostage cloud did not start"

head -c 300000 /dev/urandom >"$dir/my clip.mp4"
id=$(HOLOSTAGE_TOKEN="$token" "$holostage" upload "$dir/my clip.mp4" \
        --server "http://127.0.0.1:$port" 2>"$dir/upload.log") || fail "upload failed: $(cat "$dir/upload.log")"
case "$id" in ''|*[!0-9]*) fail "upload printed '$id', not an id" ;; esac

"$holostage" upload "$dir/my clip.mp4" --server "http://127.0.0.1:$port" --token wrong \
    >"$dir/refused.out" 2>>"$dir/upload.log" && fail "an upload with a wrong token succeeded"

kill "$cloud"; wait "$cloud" 2>/dev/null
"$holostage" cloud --list --data "$dir/data" >"$dir/list.out" || fail "--list failed"
grep -q "^$id .*my clip.mp4" "$dir/list.out" || fail "--list does not show file $id: $(cat "$dir/list.out")"
stored=$(sed -n "s#^$id .*my clip.mp4 *\(/.*\)\$#\1#p" "$dir/list.out")
cmp -s "$stored" "$dir/my clip.mp4" || fail "stored bytes differ ($stored)"
if grep -q "$token" "$dir/cloud.log" "$dir/upload.log" "$dir/list.out"; then fail "the token was printed"; fi
echo "ok - uploaded file $id"
