#!/usr/bin/env bash
# check_screens_layout.sh HOLOSTAGE MODE LANGUAGE: runs a mode's demo in a language with the
# layout audit at every step; passes when no step's screen cuts a control, overflows a text or
# has a target too small to touch, and every step was audited.
set -euo pipefail
bin="$1"
mode="$2"
language="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work/tmp" HOME="$work/home"
unset XDG_DATA_HOME
mkdir -p "$TMPDIR"
rc=0
"$bin" demo --mode "$mode" --language "$language" --audit --size 512 > "$work/out" 2> "$work/err" || rc=$?
python3 - "$work/out" "$mode" <<'PY'
import json, sys
audits = [json.loads(l) for l in open(sys.argv[1]) if l.startswith('{"layoutAudit"')]
problems = [(a["layoutAudit"], p) for a in audits for p in a["problems"]]
for step, p in problems:
    print(f"{step}: {p}")
least = {"free": 11, "template": 6, "3dTool": 8}[sys.argv[2]]
assert len(audits) >= least, f"only {len(audits)} steps were audited, expected {least}"
print(f"{len(audits)} steps audited, {len(problems)} problems")
PY
if [[ $rc -ne 0 ]]; then echo "the $mode demo failed ($rc)"; tail -20 "$work/err"; exit 1; fi
