#!/usr/bin/env python3
# check_layout_audits.py OUT MODE LANGUAGES: reads what `holostage demo --audit --language
# LANGUAGES` printed to OUT and names every layout problem with its step and language; fails
# when there is one, or when a step of the mode's journey went unaudited in one of LANGUAGES.
import json
import sys

out, mode, languages = sys.argv[1], sys.argv[2], sys.argv[3].split(",")
audits = [json.loads(l) for l in open(out) if l.startswith('{"layoutAudit"')]
# With one language the lines name none.
for a in audits:
    a.setdefault("language", languages[0])
problems = [(a["layoutAudit"], a["language"], p) for a in audits for p in a["problems"]]
for step, language, p in problems:
    print(f"{step} ({language}): {p}")
least = {"free": 11, "template": 6, "3dTool": 8}[mode]
steps = {}
for a in audits:
    steps.setdefault(a["language"], []).append(a["layoutAudit"])
failed = bool(problems)
for language in languages:
    done = steps.get(language, [])
    if len(done) < least:
        print(f"only {len(done)} steps were audited in {language}, expected {least}")
        failed = True
# Each step is audited in every language, so no screen goes unchecked in one of them.
if any(steps.get(l) != steps.get(languages[0]) for l in languages):
    print(f"the languages audited different steps: {steps}")
    failed = True
print(f"{len(steps.get(languages[0], []))} {mode} steps audited in {', '.join(languages)}, "
      f"{len(problems)} layout problems")
sys.exit(1 if failed else 0)
