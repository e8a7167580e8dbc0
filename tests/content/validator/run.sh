#!/bin/sh
# Installs the Khronos glTF validator (npm) once into WORK and validates every bundle (every
# file starting with the glTF magic) under CONTENT. Usage: run.sh WORK CONTENT
set -eu
work="$1"
content="$2"
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$work"
cp "$here/package.json" "$here/validate.mjs" "$work/"
if [ ! -d "$work/node_modules/gltf-validator" ]; then
    (cd "$work" && npm install --no-audit --no-fund --silent)
fi
bundles=$(find "$content" -type f | sort | while read -r f; do
    if [ "$(head -c 4 "$f")" = "glTF" ]; then echo "$f"; fi
done)
if [ -z "$bundles" ]; then
    echo "no bundles under $content" >&2
    exit 1
fi
# shellcheck disable=SC2086
exec node "$work/validate.mjs" $bundles
