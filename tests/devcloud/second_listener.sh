#!/usr/bin/env bash
# second_listener.sh HOLOSTAGE: a second `holostage cloud` on a port in use exits 1, saying
# so, and the first keeps answering.
set -uo pipefail
bin="$1"
work="$(mktemp -d)"
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
"$bin" cloud --data "$work/first" --port "$port" --token t >"$work/first.out" 2>&1 &
first=$!
trap 'kill $first 2>/dev/null; wait $first 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 1 100); do
    grep -q "listening on" "$work/first.out" && break
    sleep 0.1
done
"$bin" cloud --data "$work/second" --port "$port" --token t >"$work/second.out" 2>&1
rc=$?
if [ "$rc" != 1 ]; then echo "second listener exit code $rc, expected 1"; cat "$work/second.out"; exit 1; fi
grep -q "port in use" "$work/second.out" || { echo "no 'port in use' message"; cat "$work/second.out"; exit 1; }
for _ in $(seq 1 10); do
    code="$(curl -s -o /dev/null -w '%{http_code}' -X POST -H 'Authorization: Bearer t' \
            "http://127.0.0.1:$port/orvo/rest/v1/upload/token")"
    [ "$code" = 200 ] || { echo "the first listener answered $code"; exit 1; }
done
exit 0
