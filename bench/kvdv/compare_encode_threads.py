#!/usr/bin/env python3
"""kvdv's encoder with two threads against itself with one, on the same frames in one process.

Cases: DV25 625/50 (4:2:0) and DV25 525/60 (4:1:1), each on a synthetic pattern (testsrc2) and a
detailed fractal (mandelbrot), interlaced, as compare_ffmpeg.py makes them. kvdv_bench_tool
encode-threads compresses the frames with a one-thread and a two-thread compressor in interleaved
rounds (wall time), checks that both wrote the same bytes, and prints
  RATIO kvdv-encode-2threads-<picture>/1thread ours=<fps, two threads> peer=<fps, one> ratio=<r>
(ratio: the median of the rounds' ratios). On a busy machine the figure says more about the
scheduler than about the codec: --cpus runs the tool under taskset on the listed processors.

usage: compare_encode_threads.py [BINDIR] [--tool PATH] [--frames 50] [--rounds 15] [--cpus LIST] [--only NAME]
"""
import argparse
import os
import subprocess
import sys
import tempfile

CASES = [("625", 576), ("525", 480)]  # name, lines
PICTURES = [("pattern", "testsrc2"), ("fractal", "mandelbrot")]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser()
    p.add_argument("bindir", nargs="?", default=os.path.join(here, "..", "..", "build", "bin"))
    p.add_argument("--tool")
    p.add_argument("--frames", type=int, default=50)
    p.add_argument("--rounds", type=int, default=15)
    p.add_argument("--cpus", help="processors for taskset, e.g. 2,3")
    p.add_argument("--only", help="run the cases whose name contains this text")
    a = p.parse_args()
    a.tool = a.tool or os.path.join(a.bindir, "kvdv_bench_tool")
    if not os.access(a.tool, os.X_OK):
        print(f"compare_encode_threads.py: no kvdv_bench_tool at {a.tool}", file=sys.stderr)
        return 2
    status = 0
    with tempfile.TemporaryDirectory() as d:
        for name, h in CASES:
            for picture, source in PICTURES:
                label = f"{name}-{picture}"
                if a.only and a.only not in label:
                    continue
                src = os.path.join(d, "source.bgr")
                # Fields from two moments, stored bottom-up as the codec takes them.
                subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"{source}=size=720x{h}:rate=50",
                                "-vf", "tinterlace=interleave_top,vflip", "-frames:v", str(a.frames), "-pix_fmt",
                                "bgr24", "-f", "rawvideo", src], check=True)
                cmd = [a.tool, "encode-threads", src, str(h), f"dv25-{label}", str(a.rounds)]
                if a.cpus:
                    cmd = ["taskset", "-c", a.cpus, *cmd]
                r = subprocess.run(cmd, capture_output=True, text=True)
                sys.stdout.write(r.stdout)
                sys.stderr.write(r.stderr)
                sys.stdout.flush()
                status = status or r.returncode
    return status


if __name__ == "__main__":
    sys.exit(main())
