#!/usr/bin/env python3
# paid_video.py DEMO.out: prints the path of the video a demo's "pay" event names, from the
# demo's host events (its stdout).
import json
import sys

lines = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
pay = [json.loads(l["arg"]) for l in lines if l.get("arg") and '"pay"' in l["arg"]][0]
files = {l["registered"]["id"]: l["registered"] for l in lines if "registered" in l}
print(files[int(pay["resultId"])]["file"])
