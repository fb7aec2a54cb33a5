#!/usr/bin/env python3
"""kvdv's engines with two threads against themselves with one, on the same frames in one process.

Cases: encode DV25 625/50 (4:2:0) and 525/60 (4:1:1); decode those and DVCPRO50 625/50 (4:2:2)
into packed 4:2:2, what the board takes; each on a synthetic pattern (testsrc2) and a detailed
fractal (mandelbrot), interlaced, as compare_ffmpeg.py makes them (the decoders read ffmpeg's DV).
kvdv_bench_tool encode-threads / decode-threads codes the frames with a one-thread and a
two-thread engine, and with two one-thread engines side by side, in interleaved rounds (wall
time; a round as many passes over the frames as one thread takes about half a second for),
checks that one and two threads wrote the same bytes, and prints
  RATIO kvdv-<encode|decode>-2threads-<case>/1thread ours=<fps, two threads> peer=<fps, one> ratio=<r>
and the side-by-side figure: on a virtual machine whose processors change speed with the host's
load, what two processors give at all, against which the two-thread figure is best read.
--cpus runs the tool under taskset on the listed processors.

usage: compare_threads.py [BINDIR] [--tool PATH] [--frames 50] [--rounds 9] [--cpus LIST] [--only NAME]
"""
import os
import subprocess
import sys
import tempfile

import dv_frames

PICTURES = [("pattern", "testsrc2"), ("fractal", "mandelbrot")]


def main():
    p = dv_frames.parser(os.path.dirname(os.path.abspath(__file__)))
    p.add_argument("--rounds", type=int, default=9)
    p.add_argument("--cpus", help="processors for taskset, e.g. 2,3")
    a = p.parse_args()
    if not dv_frames.find_tool(a, "compare_threads.py"):
        return 2
    if not dv_frames.benchlib.have_ffmpeg():
        print("compare_threads.py: skipped: no ffmpeg on the PATH (the maker of the frames)", flush=True)
        return 0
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
        for name, h, fmt, kind, encode in dv_frames.CASES:
            for picture, source in PICTURES:
                label = f"{name.lower().replace(' ', '-')}-{picture}"
                if a.only and a.only not in label:
                    continue
                src = dv_frames.frames_file(a.bindir, source, h, a.frames)
                dv = os.path.join(d, "source.dv")
                subprocess.run(["ffmpeg", "-v", "error", *dv_frames.dv_encode_args(src, h, fmt, dv)], check=True)
                # A failed case fails the run but does not keep the others from running.
                if encode:
                    status = tool("encode-threads", src, h, label, a.rounds) or status
                status = tool("decode-threads", dv, h, label, a.rounds, kind) or status
    return status


if __name__ == "__main__":
    sys.exit(main())
