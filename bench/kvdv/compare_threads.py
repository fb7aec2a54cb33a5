#!/usr/bin/env python3
"""kvdv's engines with two threads against themselves with one, on the same frames in one process.

Cases: encode DV25 625/50 (4:2:0) and 525/60 (4:1:1); decode those and DVCPRO50 625/50 (4:2:2)
into packed 4:2:2, what the board takes; each on a synthetic pattern (testsrc2) and a detailed
fractal (mandelbrot), interlaced, as compare_ffmpeg.py makes them (the decoders read ffmpeg's DV).
kvdv_bench_tool encode-threads / decode-threads codes the frames with a one-thread and a
two-thread engine, and with two one-thread engines side by side, in interleaved rounds (wall
time), checks that one and two threads wrote the same bytes, and prints
  RATIO kvdv-<encode|decode>-2threads-<case>/1thread ours=<fps, two threads> peer=<fps, one> ratio=<r>
and the side-by-side figure: on a virtual machine whose processors change speed with the host's
load, what two processors give at all, against which the two-thread figure is best read.
--cpus runs the tool under taskset on the listed processors.

usage: compare_threads.py [BINDIR] [--tool PATH] [--frames 50] [--rounds 40] [--cpus LIST] [--only NAME]
"""
import argparse
import os
import subprocess
import sys
import tempfile

# name, lines, ffmpeg pixel format, our kind, encode too
CASES = [("dv25-625", 576, "yuv420p", "kvdv", True), ("dv25-525", 480, "yuv411p", "kvdv", True),
         ("dvcpro50-625", 576, "yuv422p", "kv50", False)]
PICTURES = [("pattern", "testsrc2"), ("fractal", "mandelbrot")]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser()
    p.add_argument("bindir", nargs="?", default=os.path.join(here, "..", "..", "build", "bin"))
    p.add_argument("--tool")
    p.add_argument("--frames", type=int, default=50)
    p.add_argument("--rounds", type=int, default=40)
    p.add_argument("--cpus", help="processors for taskset, e.g. 2,3")
    p.add_argument("--only", help="run the cases whose name contains this text")
    a = p.parse_args()
    a.tool = a.tool or os.path.join(a.bindir, "kvdv_bench_tool")
    if not os.access(a.tool, os.X_OK):
        print(f"compare_threads.py: no kvdv_bench_tool at {a.tool}", file=sys.stderr)
        return 2
    status = 0

    def tool(*args):
        cmd = [a.tool, *map(str, args)]
        if a.cpus:
            cmd = ["taskset", "-c", a.cpus, *cmd]
        r = subprocess.run(cmd, capture_output=True, text=True)
        sys.stdout.write(r.stdout)
        sys.stderr.write(r.stderr)
        sys.stdout.flush()
        return r.returncode

    with tempfile.TemporaryDirectory() as d:
        for name, h, fmt, kind, encode in CASES:
            for picture, source in PICTURES:
                label = f"{name}-{picture}"
                if a.only and a.only not in label:
                    continue
                src = os.path.join(d, "source.bgr")
                dv = os.path.join(d, "source.dv")
                # Fields from two moments, stored bottom-up as the codec takes them.
                subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"{source}=size=720x{h}:rate=50",
                                "-vf", "tinterlace=interleave_top,vflip", "-frames:v", str(a.frames), "-pix_fmt",
                                "bgr24", "-f", "rawvideo", src], check=True)
                subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr24", "-s", f"720x{h}",
                                "-i", src, "-vf", "vflip", "-pix_fmt", fmt, "-flags", "+ildct", "-c:v", "dvvideo",
                                "-threads", "1", "-f", "dv", dv], check=True)
                if encode:
                    status = status or tool("encode-threads", src, h, label, a.rounds)
                status = status or tool("decode-threads", dv, h, label, a.rounds, kind)
    return status


if __name__ == "__main__":
    sys.exit(main())
