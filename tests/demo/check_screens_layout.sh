#!/usr/bin/env bash
# check_screens_layout.sh HOLOSTAGE MODE LANGUAGES: runs a mode's demo with the layout audit at
# every step, in each of LANGUAGES (en, zh or en,zh: one run starts in the first and audits each
# step's screen in every one); passes when no step's screen, in any language, cuts a control,
# overflows a text or has a target too small to touch, and every step was audited in each.
set -euo pipefail
bin="$1"
mode="$2"
languages="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work/tmp" HOME="$work/home"
unset XDG_DATA_HOME
mkdir -p "$TMPDIR"
rc=0
"$bin" demo --mode "$mode" --language "$languages" --audit --size 512 > "$work/out" 2> "$work/err" || rc=$?
checked=0
python3 - "$work/out" "$mode" "$languages" <<'PY' || checked=$?
import json, sys
out, mode, languages = sys.argv[1], sys.argv[2], sys.argv[3].split(",")
audits = [json.loads(l) for l in open(out) if l.startswith('{"layoutAudit"')]
# One language: its lines name none.
for a in audits:
    a.setdefault("language", languages[0])
problems = [(a["layoutAudit"], a["language"], p) for a in audits for p in a["problems"]]
for step, language, p in problems:
    print(f"{step} ({language}): {p}")
least = {"free": 11, "template": 6, "3dTool": 8}[mode]
steps = {}
for a in audits:
    steps.setdefault(a["language"], []).append(a["layoutAudit"])
for language in languages:
    done = steps.get(language, [])
    assert len(done) >= least, f"only {len(done)} steps were audited in {language}, expected {least}"
# Each step is audited in every language, so no screen goes unchecked in one of them.
assert all(steps[l] == steps[languages[0]] for l in languages), \
    f"the languages audited different steps: {steps}"
print(f"{len(steps[languages[0]])} steps audited in {', '.join(languages)}, {len(problems)} problems")
sys.exit(1 if problems else 0)
PY
if [[ $rc -ne 0 ]]; then echo "the $mode demo failed ($rc)"; tail -20 "$work/err"; exit 1; fi
exit "$checked"
