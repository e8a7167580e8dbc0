#!/usr/bin/env python3
"""check_cli.py HOLOSTAGE HEADER: the command-line convention of every `holostage` command, run
from a folder outside the repository.

  help, --help, -h: the usage on stdout, exit 0, nothing on stderr
  a usage mistake: exit 2, "holostage COMMAND: ..." naming what is wrong, on stderr
  a runtime failure: exit 1 and one line on stderr that gives the cause
"""
import os
import re
import subprocess
import sys
import tempfile

holostage, header = os.path.abspath(sys.argv[1]), sys.argv[2]
version = re.search(r'#define HOLOSTAGE_VERSION_STRING "([^"]+)"', open(header).read()).group(1)
work = tempfile.mkdtemp()
os.makedirs(os.path.join(work, "tmp"))
env = dict(os.environ, TMPDIR=os.path.join(work, "tmp"))
env.pop("HOLOSTAGE_TOKEN", None)
# The studio must say at once that it has no display.
for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
    env.pop(name, None)
script = os.path.join(work, "empty.jsonl")
open(script, "w").close()
failures = []


def run(args):
    p = subprocess.run([holostage] + args, cwd=work, env=env, capture_output=True, text=True, timeout=120)
    return p.returncode, p.stdout, p.stderr


def check(args, code, stream, text, one_line=False):
    rc, out, err = run(args)
    shown = out if stream == "stdout" else err
    problems = []
    if rc != code:
        problems.append(f"exit {rc}, expected {code}")
    if text not in shown:
        problems.append(f"{stream} lacks {text!r}")
    if code == 0 and err.strip():
        problems.append(f"stderr not empty: {err.strip()[:200]!r}")
    if code != 0 and out.strip():
        problems.append(f"stdout not empty: {out.strip()[:200]!r}")
    if one_line and len(err.strip().splitlines()) != 1:
        problems.append(f"{len(err.strip().splitlines())} lines on stderr: {err.strip()[:300]!r}")
    if problems:
        failures.append(f"holostage {' '.join(args)}: " + "; ".join(problems))


# The overview lists every command; each of them is checked, whoever added it.
rc, overview, _ = run(["help"])
commands = re.findall(r"^  (\S+)\s", overview.split("commands:")[1], re.M) if "commands:" in overview else []
if not {"run", "demo", "cloud", "upload", "preview", "relief", "pack"} <= set(commands):
    failures.append(f"`holostage help` lists {commands}")

top = [
    (["help"], 0, "stdout", "usage: holostage COMMAND"),
    (["--help"], 0, "stdout", "commands:"),
    (["-h"], 0, "stdout", "commands:"),
    (["--version"], 0, "stdout", f"holostage {version}"),
    ([], 2, "stderr", "missing COMMAND"),
    (["no-such-command"], 2, "stderr", "unknown command 'no-such-command'"),
    (["help", "no-such-command"], 2, "stderr", "unknown command 'no-such-command'"),
]
for args, code, stream, text in top:
    check(args, code, stream, text)

for name in commands:
    for asking in (["help", name], [name, "--help"], [name, "-h"]):
        check(asking, 0, "stdout", f"usage: holostage {name}")
    check([name, "--no-such-option"], 2, "stderr", f"holostage {name}: unknown option '--no-such-option'")

missing = [
    (["run"], "missing SCRIPT.jsonl"),
    (["run", "--dt"], "--dt needs SECONDS"),
    (["run", script, "--out"], "--out needs DIR"),
    (["demo", "--data"], "--data needs DIR"),
    (["studio", "--out"], "--out needs a value"),
    (["run", script, "--dt", "-1"], "--dt needs seconds"),
    (["demo", "--size"], "--size needs 512, 720 or 1024"),
    (["demo", "--size", "600"], "--size must be 512, 720 or 1024"),
    (["demo", "--title"], "--title needs a title"),
    (["cloud"], "missing --data DIR"),
    (["cloud", "--port"], "--port needs a value"),
    (["upload"], "missing FILE"),
    (["upload", "clip.mp4"], "missing --server URL"),
    (["upload", "clip.mp4", "--server", "http://127.0.0.1:9"], "missing --token T"),
    (["preview"], "missing FILE"),
    (["preview", "model.glb"], "missing --out FILE.png"),
    (["preview", "model.glb", "--size", "8", "--out", "x.png"], "--size takes a whole number 16..4096"),
    (["relief"], "missing PICTURE.png"),
    (["relief", "picture.png"], "missing --out"),
    (["relief", "picture.png", "--out", "x.stl"], "the output must end in .glb or .obj"),
    (["pack", "--out"], "--out needs DIR"),
    (["demo", "--mode"], "--mode needs free, template or 3dTool"),
    (["demo", "--mode", "sketch"], "--mode must be free, template or 3dTool"),
    (["demo", "--mode", "3dtool", "--size", "600"], "--size must be 512, 720 or 1024"),
    (["studio", "--mode", "sketch"], "--mode must be free, template or 3dTool"),
]
for args, text in missing:
    check(args, 2, "stderr", f"holostage {args[0]}: {text}")

absent = os.path.join(work, "absent")
runtime = [
    (["run", "absent.jsonl"], "cannot read the script 'absent.jsonl'"),
    (["run", script, "--assets", absent], f"the assets folder '{absent}' does not exist"),
    (["upload", "absent.mp4", "--server", "http://127.0.0.1:9", "--token", "t"], "the file 'absent.mp4' does not exist"),
    (["preview", "absent.glb", "--out", "x.png"], "the file 'absent.glb' does not exist"),
    (["relief", "absent.png", "--out", "x.glb"], "the picture 'absent.png' does not exist"),
    (["cloud", "--list", "--data", absent], f"the data folder '{absent}' does not exist"),
    (["cloud", "--list", "--data", work], f"the folder '{work}' holds no local cloud"),
    (["pack", "--check", "--out", absent], f"the output folder '{absent}' does not exist"),
    (["pack", "--sources", absent], f"the sources folder '{absent}' does not exist"),
    (["demo", "--content", absent], f"the content folder '{absent}' does not exist"),
    (["demo", "--mode", "template", "--content", absent], f"the content folder '{absent}' does not exist"),
    # Either spelling of the 3D tool gets past the options.
    (["demo", "--mode", "3dtool", "--size", "512", "--content", absent], f"the content folder '{absent}' does not exist"),
    (["demo", "--mode", "3dTool", "--content", absent], f"the content folder '{absent}' does not exist"),
    (["studio", "--mode", "3dtool"], "no display to open the window on"),
    (["studio", "--mode", "3dTool"], "no display to open the window on"),
]
for args, text in runtime:
    check(args, 1, "stderr", f"holostage {args[0]}: {text}", one_line=True)

# First tries that once failed without saying why.
source = os.path.dirname(os.path.dirname(os.path.abspath(header)))
clip = os.path.join(work, "clip.mp4")
open(clip, "wb").write(b"not really a video")
rc, out, err = run(["upload", clip, "--server", "http://127.0.0.1:9", "--token", "t"])
if rc != 1 or "failed: upload token request failed" not in err or "see the log" in err or "notice" in err:
    failures.append(f"a failed upload names its cause: exit {rc}, {err.strip()[-300:]!r}")
fresh = os.path.join(work, "fresh-assets")
rc, out, err = run(["builtins", "--assets", fresh])
made = [os.path.join(fresh, "Resources", "Templates", f) for f in ("TextSphere.glb", "Video/holo_rings.mp4")]
if rc != 0 or not all(os.path.getsize(f) > 0 for f in made if os.path.exists(f)) or not all(map(os.path.exists, made)):
    failures.append(f"builtins into a new folder: exit {rc}, {err.strip()[-300:]!r}")
packed = os.path.join(work, "packed")
rc, out, err = run(["pack", "--out", packed])
inside = os.path.isdir(os.path.join(packed, "pictures")) and os.listdir(os.path.join(packed, "pictures"))
if rc != 0 or not inside or os.path.exists(os.path.join(work, "pictures")):
    failures.append(f"pack --out keeps its pictures inside: exit {rc}, {sorted(os.listdir(work))}")
rc, out, err = run(["preview", os.path.join(source, "samples", "content", "models", "robot.zip"),
                    "--size", "64", "--out", os.path.join(work, "robot.png")])
if rc != 0 or err.count("deployment settings read") != 1:
    failures.append(f"preview says its deployment once: exit {rc}, {err.count('deployment settings read')} times")

for f in failures:
    print("FAILED:", f)
print(f"{len(commands)} commands checked, {len(failures)} failures")
sys.exit(1 if failures else 0)
