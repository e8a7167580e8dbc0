#!/usr/bin/env bash
# check_screens_layout.sh HOLOSTAGE MODE LANGUAGES: runs a mode's demo with the layout audit at
# every step, in each of LANGUAGES (en, zh or en,zh: one run starts in the first and audits each
# step's screen in every one); passes when no step's screen, in any language, cuts a control,
# overflows a text or has a target too small to touch, and every step was audited in each.
# The journey tests run the same audit beside their own checks; this one is for a mode alone.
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
"$(dirname "$0")/check_layout_audits.py" "$work/out" "$mode" "$languages" || checked=$?
if [[ $rc -ne 0 ]]; then echo "the $mode demo failed ($rc)"; tail -20 "$work/err"; exit 1; fi
exit "$checked"
