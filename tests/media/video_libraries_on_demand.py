#!/usr/bin/env python3
"""video_libraries_on_demand.py HOLOSTAGE LIBHOLOSTAGE: the video libraries are loaded only when
a video or a recording first needs them.

  neither the tool nor the shared library names them among the libraries it needs;
  a run that only starts and shows the free screens never loads libavcodec;
  a run that shows a hologram (it plays a video) loads it then, and the video plays.
"""
import os
import subprocess
import sys
import tempfile

holostage, library = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
video_libraries = ("libavcodec", "libavformat", "libavutil", "libswscale")
failures = []

for binary in (holostage, library):
    dynamic = subprocess.run(["readelf", "-d", binary], capture_output=True, text=True).stdout
    needed = [l for l in dynamic.splitlines() if "(NEEDED)" in l]
    if not needed:
        failures.append(f"readelf lists no needed libraries of {binary}")
    for line in needed:
        if any(name in line for name in video_libraries):
            failures.append(f"{os.path.basename(binary)} is linked to a video library: {line.strip()}")

work = tempfile.mkdtemp()
env = dict(os.environ, TMPDIR=work, LD_DEBUG="files")


def loaded(lines):
    script = os.path.join(work, "script.jsonl")
    with open(script, "w") as f:
        f.write("\n".join(lines) + "\n")
    p = subprocess.run([holostage, "run", script, "--out", os.path.join(work, "out")], cwd=work,
                       env=env, capture_output=True, text=True, timeout=300)
    if p.returncode != 0:
        failures.append(f"run of {lines} exited {p.returncode}: {p.stderr[-400:]}")
    # The loader's own trace: one "file=NAME ...; generating link map" line per library loaded.
    return {l.split("file=")[1].split()[0] for l in p.stderr.splitlines()
            if "generating link map" in l and "file=" in l}, p.stdout, p.stderr


start = ['{"message":"language","language":"en"}']
idle, _, _ = loaded(start + ['{"message":"unityStartMode","mode":"free"}', '{"do":"frames","n":10}'])
if not idle:
    failures.append("the loader's trace named no library at all")
early = sorted(l for l in idle if any(name in l for name in video_libraries))
if early:
    failures.append(f"a run without video loaded {early}")

tool = start + ['{"message":"unityStartMode","mode":"3dTool"}', '{"do":"frames","n":20}',
                '{"do":"tap","form":"ChooseModuleForm","path":"Panel/G_ToggleParent/Toggle_Picture"}',
                '{"do":"tap","form":"ChooseModuleForm","path":"Panel/G_Picture/TypeChoose/Button_Picture_Type1"}',
                '{"do":"frames","n":10}']
playing, _, stderr = loaded(tool)
for name in ("libavcodec", "libavformat", "libswscale"):
    if not any(name in l for l in playing):
        failures.append(f"showing a hologram's video did not load {name}")
if "video libraries" in stderr and "unavailable" in stderr:
    failures.append("the video libraries could not be opened: " +
                    next(l for l in stderr.splitlines() if "unavailable" in l))

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
