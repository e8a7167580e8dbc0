#!/usr/bin/env bash
# check.sh HOLOSTAGE SCRIPT.jsonl: runs the script and checks SCRIPT.expect against its output.
# Extra runner flags may be given on the script's first line as {"flags": ["--debug", ...]}.
# Every host event must fit the host protocol's schema: the runner's "protocol: event" lines fail it.
# NAME.stderr, when present, lists texts the runner's stderr must show in that order.
set -uo pipefail
bin="$1"
script="$2"
expect="${script%.jsonl}.expect"
flags=()
first="$(head -n1 "$script")"
if [[ "$first" == '{"flags":'* ]]; then
    mapfile -t flags < <(python3 -c 'import json,sys; print("\n".join(json.loads(sys.argv[1])["flags"]))' "$first")
    body="$(mktemp --suffix=.jsonl)"
    tail -n +2 "$script" > "$body"
    script="$body"
fi
out="$(mktemp)"
err="$(mktemp)"
# Saved clips are outputs, kept until their owner removes them: this test owns them.
kept="$(mktemp -d)"
# "@RESOURCES@" in a script and its expectations is a resource folder of this run's own, so no
# other run's caches or drafts can show up in it.
resources="$(mktemp -d)"
trap 'rm -rf "$kept" "$resources"' EXIT
# The copy keeps the script's name: the runner's lines name it.
own="$resources/$(basename "$2")"
sed "s#@RESOURCES@#$resources#g" "$script" > "$own"
script="$own"
export HOLO_CHECK_RESOURCES="$resources"
"$bin" run "$script" --out "$kept" "${flags[@]}" > "$out" 2> "$err"
rc=$?
cat "$err" >&2
if grep -q "protocol: event" "$err"; then
    echo "events that do not fit the host protocol:"; grep "protocol: event" "$err"; exit 1
fi
want_rc=0
[[ -f "${expect%.expect}.rc" ]] && want_rc="$(cat "${expect%.expect}.rc")"
if [[ "$rc" != "$want_rc" ]]; then
    echo "exit code $rc, expected $want_rc"; head -c 4000 "$out"; exit 1
fi
# NAME.stderr lists texts that must appear in the runner's stderr (its warnings), in that order.
if [[ -f "${expect%.expect}.stderr" ]]; then
    python3 - "$err" "${expect%.expect}.stderr" <<'PY' || exit 1
import sys
err = open(sys.argv[1], encoding="utf-8").read()
pos = 0
for raw in open(sys.argv[2], encoding="utf-8"):
    want = raw.rstrip("\n")
    if not want:
        continue
    at = err.find(want, pos)
    if at < 0:
        sys.exit(f"missing (in order) from stderr: {want}\n--- stderr ---\n{err[:4000]}")
    pos = at + len(want)
PY
fi
[[ -f "$expect" ]] || exit 0
python3 - "$out" "$expect" <<'PY'
import os, sys
out = open(sys.argv[1], encoding="utf-8").read()
pos = 0
for raw in open(sys.argv[2], encoding="utf-8"):
    want = raw.rstrip("\n").replace("@RESOURCES@", os.environ["HOLO_CHECK_RESOURCES"])
    if not want:
        continue
    if want.startswith("!"):
        if want[1:] in out:
            sys.exit(f"unexpected in output: {want[1:]}")
        continue
    at = out.find(want, pos)
    if at < 0:
        sys.exit(f"missing (in order) from output: {want}\n--- output ---\n{out[:4000]}")
    pos = at + len(want)
PY
