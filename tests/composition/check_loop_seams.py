#!/usr/bin/env python3
"""Every clip a surface loops steps from its last frame to its first as it steps from any frame
to the next: the mean grey difference across the loop point is within the clip's own range.

Usage: check_loop_seams.py CLIP_FOLDER...  (every .mp4 in them; decoded with ffmpeg)
Exit 77 (skipped) when ffmpeg or the clips are missing: a build without ffmpeg makes none."""
import pathlib
import shutil
import subprocess
import sys

SIZE = 64
# Encoding noise on top of the largest ordinary step.
TOLERANCE = 1.1


def grey_frames(path):
    raw = subprocess.run(
        ["ffmpeg", "-v", "error", "-i", str(path), "-vf", f"scale={SIZE}:{SIZE}",
         "-f", "rawvideo", "-pix_fmt", "gray", "-"],
        capture_output=True, check=True).stdout
    n = SIZE * SIZE
    return [raw[i:i + n] for i in range(0, len(raw) - n + 1, n)]


def difference(a, b):
    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)


def main(folders):
    if not shutil.which("ffmpeg"):
        print("ffmpeg is not installed: no clips to check")
        return 77
    clips = sorted(p for f in folders for p in pathlib.Path(f).glob("*.mp4"))
    if not clips:
        print("no clips in", folders)
        return 77
    failed = 0
    for clip in clips:
        frames = grey_frames(clip)
        if len(frames) < 3:
            print(f"FAIL {clip.name}: {len(frames)} frames")
            failed += 1
            continue
        steps = [difference(frames[i], frames[i + 1]) for i in range(len(frames) - 1)]
        seam = difference(frames[-1], frames[0])
        ordered = sorted(steps)
        line = (f"{clip.name}: {len(frames)} frames, step median {ordered[len(ordered) // 2]:.2f}"
                f" max {ordered[-1]:.2f}, loop point {seam:.2f}")
        if seam > ordered[-1] * TOLERANCE:
            print("FAIL", line)
            failed += 1
        else:
            print("ok  ", line)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
