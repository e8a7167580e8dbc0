#!/usr/bin/env bash
# check_outputs_kept.sh HOLOSTAGE PATH...: another run starts after the minimum sweep age (made 0
# here: the same sweep, without the wait) in the same temporary folder; every path that was
# handed to the host or the user must still be there and readable by ffprobe.
# TMPDIR must be the one the earlier runs used.
set -euo pipefail
bin="$1"
shift
tiny="$(mktemp "${TMPDIR:-/tmp}/tiny-XXXXXX.jsonl")"
printf '%s\n' '{"message":"unityStartMode","mode":"free"}' '{"do":"frames","n":5}' > "$tiny"
HOLOSTAGE_SWEEP_AGE=0 "$bin" run "$tiny" --no-render > /dev/null 2> "$tiny.err" ||
    { echo "the sweeping run failed"; tail -20 "$tiny.err"; exit 1; }
rm -f "$tiny" "$tiny.err"
for path in "$@"; do
    [ -f "$path" ] || { echo "swept or lost: $path"; exit 1; }
    ffprobe -v error -show_entries stream=width,height -of csv=p=0 "$path" > /dev/null ||
        { echo "ffprobe cannot read $path"; exit 1; }
done
echo "$# outputs kept after a sweep"
