#!/usr/bin/env python3
"""start_light.py HOLOSTAGE LIBHOLOSTAGE: what an instance needs only later is loaded only then.

  neither the tool nor the shared library names the video libraries among those it needs;
  a headless run that only starts and shows the free screens loads no video library and no GL
  driver (the device is made when something first draws);
  a run that shows a hologram (it plays a video) loads the video libraries then;
  a run that takes a screenshot loads the driver then, and the picture shows the screen.
"""
import os
import subprocess
import sys
import tempfile
import zlib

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
# Mesa's driver for the headless device (swrast or another DRI driver) and its compiler.
gl_driver = ("_dri.so", "libLLVM", "libgallium")
drivers = sorted(l for l in idle if any(name in l for name in gl_driver))
# The sanitized suite preloads the driver into every process (scripts/test-sanitize).
preloaded = any(name in os.environ.get("LD_PRELOAD", "") for name in gl_driver)
if drivers and not preloaded:
    failures.append(f"a run that draws nothing loaded the GL driver {drivers}")

shot = os.path.join(work, "shot.png")
drawn, _, _ = loaded(start + ['{"message":"unityStartMode","mode":"free"}', '{"do":"frames","n":40}',
                              '{"do":"screenshot","file":"%s"}' % shot])
if not any(any(name in l for name in gl_driver) for l in drawn):
    failures.append("a screenshot was taken without loading a GL driver")
if not os.path.exists(shot):
    failures.append("the screenshot was not written")
else:
    # A drawn frame, not a cleared picture: the screen's texts and icons give many shades.
    data, chunks, at = open(shot, "rb").read(), [], 8
    while at < len(data):
        size, kind = int.from_bytes(data[at:at + 4], "big"), data[at + 4:at + 8]
        if kind == b"IDAT":
            chunks.append(data[at + 8:at + 8 + size])
        at += 12 + size
    shades = len(set(zlib.decompress(b"".join(chunks))))
    if shades < 16:
        failures.append(f"the screenshot holds only {shades} distinct byte values: nothing was drawn")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
