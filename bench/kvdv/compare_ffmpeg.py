#!/usr/bin/env python3
"""Runs kvdv's engines and ffmpeg's dvvideo (-threads 1) on the same 720x576 frames in one run.

Prints DV25 625/50 encode and decode frames per second of both and their ratio
(ours / ffmpeg's), and the luma PSNR of both encoders on the same source: each
DV file is decoded by ffmpeg and its luma compared with the source's (DV's bit
rate is fixed, so the PSNRs compare directly). Luma only: the two read the
vertical place of 4:2:0 colour rows differently (field-based here).
KVDV_LINES=480 runs 525/60 (4:1:1) instead.

usage: compare_ffmpeg.py [BINDIR] [--tool PATH] [--frames 50] [--threads 1] [--repeat 3]
Each timing is the best of --repeat runs, for both programs alike.
BINDIR is a build's bin folder holding kvdv_bench_tool (default build/bin).
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

W, H = 720, int(os.environ.get("KVDV_LINES", "576"))


def run(args):
    return subprocess.run(args, check=True, capture_output=True, text=True)


def tool(path, *args):
    out = run([path, *map(str, args)]).stdout
    return float(re.search(r"seconds ([\d.]+)", out).group(1))


def ffmpeg_seconds(args):
    err = run(["ffmpeg", "-hide_banner", "-benchmark", *args]).stderr
    return float(re.search(r"rtime=([\d.]+)s", err).group(1))


def luma(args, out, fmt):
    """The luma planes of ffmpeg's output in the planar format fmt, frame after frame."""
    run(["ffmpeg", "-v", "error", "-y", *args, "-f", "rawvideo", "-pix_fmt", fmt, out + ".yuv"])
    data = open(out + ".yuv", "rb").read()
    frame = W * H * 3 if fmt == "yuv444p" else W * H * 3 // 2
    with open(out, "wb") as f:
        for i in range(0, len(data) - frame + 1, frame):
            f.write(data[i:i + W * H])


def psnr(path, dv, source_luma):
    fmt = "yuv420p" if H == 576 else "yuv411p"
    luma(["-f", "dv", "-i", dv], dv + ".y", fmt)
    return float(re.search(r"psnr ([\d.]+)", run([path, "psnr", dv + ".y", source_luma]).stdout).group(1))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser()
    p.add_argument("bindir", nargs="?", default=os.path.join(here, "..", "..", "build", "bin"))
    p.add_argument("--tool")
    p.add_argument("--frames", type=int, default=50)
    p.add_argument("--threads", type=int, default=1)
    p.add_argument("--repeat", type=int, default=3)
    a = p.parse_args()
    a.tool = a.tool or os.path.join(a.bindir, "kvdv_bench_tool")
    if not os.access(a.tool, os.X_OK):
        print(f"compare_ffmpeg.py: no kvdv_bench_tool at {a.tool}", file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "source.bgr")
        # A moving test picture, fields from two moments; stored bottom-up as the codec takes it.
        run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=size={W}x{H}:rate=50", "-vf",
             "tinterlace=interleave_top,vflip", "-frames:v", str(a.frames), "-pix_fmt", "bgr24", "-f", "rawvideo",
             src])
        ours, theirs = os.path.join(d, "ours.dv"), os.path.join(d, "ffmpeg.dv")
        best = lambda run_once: min(run_once() for _ in range(a.repeat))
        enc_ours = best(lambda: tool(a.tool, "encode", src, ours, H, a.threads))
        enc_ff = best(lambda: ffmpeg_seconds(
            ["-threads", "1", "-f", "rawvideo", "-pix_fmt", "bgr24", "-s", f"{W}x{H}", "-i", src, "-vf", "vflip",
             "-pix_fmt", "yuv420p" if H == 576 else "yuv411p", "-flags", "+ildct", "-c:v", "dvvideo", "-threads", "1",
             "-y", "-f", "dv", theirs]))
        dec_ours = best(lambda: tool(a.tool, "decode", theirs, os.path.join(d, "ours.uyvy"), H, a.threads))
        dec_ff = best(lambda: ffmpeg_seconds(["-threads", "1", "-f", "dv", "-i", theirs, "-f", "null", "-"]))
        source_luma = os.path.join(d, "source.y")
        luma(["-f", "rawvideo", "-pix_fmt", "bgr24", "-s", f"{W}x{H}", "-i", src, "-vf", "vflip"], source_luma,
             "yuv444p")
        n = a.frames
        print(f"encode  kvdv {n / enc_ours:8.1f} fps  ffmpeg {n / enc_ff:8.1f} fps  ratio {enc_ff / enc_ours:.2f}")
        print(f"decode  kvdv {n / dec_ours:8.1f} fps  ffmpeg {n / dec_ff:8.1f} fps  ratio {dec_ff / dec_ours:.2f}")
        print(f"psnr    kvdv {psnr(a.tool, ours, source_luma):.2f} dB  "
              f"ffmpeg {psnr(a.tool, theirs, source_luma):.2f} dB (luma)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
