#!/bin/sh
# Multipart uploads that survive kills: `holostage upload` killed with SIGKILL in the middle of a
# 30 MB upload resumes, when run again, from the parts the storage already has (it sends fewer
# bytes than the file holds); and the local cloud killed with SIGKILL between parts and started
# again on its port lets the running upload complete. The storage traffic goes through the
# fault proxy, which slows it down (so there is a middle to kill in) and counts it.
#   resume_test.sh HOLOSTAGE FAULT_PROXY SCRATCH_DIR
set -u
holostage=$1
proxy_bin=$2
dir=$3/upload-resume
rm -rf "$dir"
mkdir -p "$dir"
token="resume-token-$$"
pids=""
fail() {
    echo "FAILED: $*"
    tail -20 "$dir"/*.log 2>/dev/null
    for p in $pids; do kill -9 "$p" 2>/dev/null; done
    exit 1
}

start_cloud() {  # start_cloud PORT
    "$holostage" cloud --data "$dir/data" --port "$1" --token "$token" >"$dir/cloud.out" 2>>"$dir/cloud.log" &
    cloud=$!
    pids="$pids $cloud"
    for _ in $(seq 1 200); do
        port=$(sed -n 's#^listening on http://127.0.0.1:\([0-9]*\)$#\1#p' "$dir/cloud.out")
        [ -n "$port" ] && return 0
        sleep 0.05
    done
    fail "holostage cloud did not start"
}

start_proxy() {  # start_proxy STATS [options]
    stats=$1
    shift
    "$proxy_bin" --target "$port" --stats "$stats" "$@" >"$dir/proxy.out" 2>>"$dir/proxy.log" &
    proxy=$!
    pids="$pids $proxy"
    for _ in $(seq 1 200); do
        proxy_port=$(sed -n 's#^listening on \([0-9]*\)$#\1#p' "$dir/proxy.out")
        [ -n "$proxy_port" ] && return 0
        sleep 0.05
    done
    fail "the fault proxy did not start"
}

upload() {  # upload FILE LOG: runs in the background, sets $uploader
    "$holostage" upload "$1" --server "http://127.0.0.1:$port" --token "$token" \
        --storage-suffix ".localhost:$proxy_port" --storage-scheme http >"$2.out" 2>"$2" &
    uploader=$!
    pids="$pids $uploader"
}

parts_in() {  # the parts a checkpoint lists
    [ -f "$1" ] || { echo 0; return; }
    grep -o '"number"' "$1" | wc -l
}

wait_parts() {  # wait_parts CHECKPOINT N
    for _ in $(seq 1 600); do
        [ "$(parts_in "$1")" -ge "$2" ] && return 0
        sleep 0.05
    done
    fail "the upload never stored $2 parts"
}

stat_of() { sed -n "s/^$2 //p" "$1"; }

start_cloud 0
size=31457280
head -c $size /dev/urandom >"$dir/clip.mp4"
checkpoint="$dir/clip.mp4.upload"

# 1. The app is killed in the middle; the next run resumes.
start_proxy "$dir/first.stats" --rate 1500000
upload "$dir/clip.mp4" "$dir/first.log"
wait_parts "$checkpoint" 6
kill -9 "$uploader"
wait "$uploader" 2>/dev/null
stored=$(parts_in "$checkpoint")
kill "$proxy"
wait "$proxy" 2>/dev/null
start_proxy "$dir/second.stats"
upload "$dir/clip.mp4" "$dir/second.log"
wait "$uploader" || fail "the resumed upload failed"
id=$(cat "$dir/second.log.out")
case "$id" in '' | *[!0-9]*) fail "the resumed upload printed '$id', not an id" ;; esac
grep -q "resuming the upload" "$dir/second.log" || fail "the second run did not resume"
[ -f "$checkpoint" ] && fail "the checkpoint is left after the upload completed"
sent=$(stat_of "$dir/second.stats" upstream_bytes)
[ "$sent" -lt "$size" ] || fail "the resumed run sent $sent bytes for a $size-byte file"
echo "ok - killed after $stored stored parts; the resumed run sent $sent bytes of $size"

# 2. The cloud is killed between parts and started again on its port.
head -c $size /dev/urandom >"$dir/second.mp4"
kill "$proxy"
wait "$proxy" 2>/dev/null
start_proxy "$dir/third.stats" --rate 1500000
upload "$dir/second.mp4" "$dir/third.log"
wait_parts "$dir/second.mp4.upload" 4
kill -9 "$cloud"
wait "$cloud" 2>/dev/null
sleep 1
start_cloud "$port"
wait "$uploader" || fail "the upload did not survive the cloud's restart"
second_id=$(cat "$dir/third.log.out")
case "$second_id" in '' | *[!0-9]*) fail "printed '$second_id', not an id" ;; esac
echo "ok - the upload completed across the cloud's restart"

kill "$proxy" "$cloud"
wait 2>/dev/null
"$holostage" cloud --list --data "$dir/data" >"$dir/list.out" || fail "--list failed"
for pair in "$id clip.mp4" "$second_id second.mp4"; do
    set -- $pair
    path=$(sed -n "s#^$1 .*$2 *\(/.*\)\$#\1#p" "$dir/list.out")
    cmp -s "$path" "$dir/$2" || fail "stored bytes of $2 differ ($path)"
done
if grep -q "$token" "$dir"/*.log "$dir/list.out"; then fail "the token was printed"; fi
echo "ok - both clips stored whole"
