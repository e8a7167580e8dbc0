#!/bin/sh
# Installs the official object storage client (npm ali-oss) into the build tree when missing,
# then runs a peer test (oss_peer_test.js unless named) against `holostage cloud`.
#   run_peer_test.sh HOLOSTAGE BUILD_DIR [SCRIPT.js]
set -e
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v npm >/dev/null 2>&1 || ! command -v node >/dev/null 2>&1; then
    echo "SKIPPED: node and npm are needed to run the ali-oss peer test"
    exit 77
fi
dir="$2/oss-peer"
mkdir -p "$dir"
if [ ! -f "$dir/node_modules/ali-oss/package.json" ]; then
    cp "$here/package.json" "$dir/package.json"
    npm install --prefix "$dir" --no-audit --no-fund --loglevel=error
fi
NODE_PATH="$dir/node_modules" exec node "$here/${3:-oss_peer_test.js}" "$1" "$dir"
