#!/bin/sh
# A picture (a preview of a sample package) becomes a relief glb, which the Khronos glTF
# validator must accept. Usage: relief_validates.sh HOLOSTAGE VALIDATOR_WORK SOURCE_DIR
set -eu
holostage="$1"
work="$2"
source="$3"
out="$(mktemp -d "${TMPDIR:-/tmp}/holo-relief-XXXXXX")"
trap 'rm -rf "$out"' EXIT
mkdir -p "$out/relief"
"$holostage" preview "$source/samples/content/models/monkey.zip" --size 64 --out "$out/picture.png" >/dev/null
"$holostage" relief "$out/picture.png" --out "$out/relief/picture.glb" >/dev/null
"$source/tests/content/validator/run.sh" "$work" "$out/relief"
