#!/usr/bin/env bash
# check.sh HOLOSTAGE SCRIPT.jsonl: runs the script and checks SCRIPT.expect against its output.
# Extra runner flags may be given on the script's first line as {"flags": ["--debug", ...]}.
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
# Saved clips are outputs, kept until their owner removes them: this test owns them.
kept="$(mktemp -d)"
trap 'rm -rf "$kept"' EXIT
"$bin" run "$script" --out "$kept" "${flags[@]}" > "$out"
rc=$?
want_rc=0
[[ -f "${expect%.expect}.rc" ]] && want_rc="$(cat "${expect%.expect}.rc")"
if [[ "$rc" != "$want_rc" ]]; then
    echo "exit code $rc, expected $want_rc"; head -c 4000 "$out"; exit 1
fi
[[ -f "$expect" ]] || exit 0
python3 - "$out" "$expect" <<'PY'
import sys
out = open(sys.argv[1], encoding="utf-8").read()
pos = 0
for raw in open(sys.argv[2], encoding="utf-8"):
    want = raw.rstrip("\n")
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
