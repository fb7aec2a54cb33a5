#!/usr/bin/env python3
"""Runs kvif and ffmpeg (-threads 1) on the same 720x576 4:2:2 frames in one run.

Prints encode and decode frames per second of both and their ratio, then the
rate-distortion of both intra 4:2:2 encoders: PSNR against bytes per frame over
kvif's quality steps, with ffmpeg's PSNR (linear and non-linear quantiser scale)
interpolated at kvif's sizes.

usage: compare_ffmpeg.py [BINDIR] [--tool PATH] [--frames 50] [--repeat 3]
BINDIR is a build's bin folder holding kvif_bench_tool (default build/bin);
--tool names the tool itself and wins over BINDIR.
"""
import argparse
import math
import os
import re
import subprocess
import sys
import tempfile

W, H = 720, 576


def run(args):
    return subprocess.run(args, check=True, capture_output=True, text=True)


def tool(path, *args):
    out = run([path, *map(str, args)]).stdout
    m = re.search(r"frames (\d+) seconds ([\d.]+) fps ([\d.]+) bytes (\d+)", out)
    return int(m.group(1)), float(m.group(2)), int(m.group(4))


def ffmpeg_seconds(args):
    err = run(["ffmpeg", "-hide_banner", "-benchmark", *args]).stderr
    return float(re.search(r"rtime=([\d.]+)s", err).group(1))


def psnr(path, stream, source):
    """PSNR of ffmpeg's decode of the stream against the source, over all samples."""
    decoded = stream + ".uyvy"
    run(["ffmpeg", "-v", "error", "-y", "-i", stream, "-f", "rawvideo", "-pix_fmt", "uyvy422", decoded])
    return float(re.search(r"psnr ([\d.]+)", run([path, "psnr", decoded, source]).stdout).group(1))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser()
    p.add_argument("bindir", nargs="?", default=os.path.join(here, "..", "..", "build", "bin"),
                   help="the build's bin folder")
    p.add_argument("--tool", help="the kvif_bench_tool program (default BINDIR/kvif_bench_tool)")
    p.add_argument("--frames", type=int, default=50)
    p.add_argument("--repeat", type=int, default=3)
    a = p.parse_args()
    if a.tool is None:
        a.tool = os.path.join(a.bindir, "kvif_bench_tool")
    if not os.access(a.tool, os.X_OK):
        print(f"compare_ffmpeg.py: no kvif_bench_tool at {a.tool}", file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "src.uyvy")
        # Camera-like frames: the test pattern with temporal noise.
        run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"testsrc2=size={W}x{H}:rate=25",
             "-vf", "noise=alls=6:allf=t", "-frames:v", str(a.frames), "-pix_fmt", "uyvy422", "-f", "rawvideo", src])
        ours = os.path.join(d, "ours.m2v")
        theirs = os.path.join(d, "theirs.m2v")
        raw_in = ["-f", "rawvideo", "-pix_fmt", "uyvy422", "-s", f"{W}x{H}", "-r", "25", "-i", src]
        ff_enc = ["-c:v", "mpeg2video", "-pix_fmt", "yuv422p", "-g", "1", "-intra_vlc", "1"]

        print(f"{a.frames} frames {W}x{H}, 4:2:2 intra, ffmpeg with -threads 1")
        n, s1, size = tool(a.tool, "encode", src, W, H, 8000, 1, ours, a.repeat)
        _, s2, _ = tool(a.tool, "encode", src, W, H, 8000, 2, ours, a.repeat)
        q = 2  # ffmpeg's fixed quantiser near kvif's default quality
        # -threads after the input applies to the encoder, before it to the decoder.
        ff = sum(ffmpeg_seconds([*raw_in, "-threads", "1", *ff_enc, "-q:v", str(q), "-y", theirs])
                 for _ in range(a.repeat))
        print(f"encode  kvif 1 thread {n / s1:8.1f} fps  2 threads {n / s2:8.1f} fps  "
              f"ffmpeg {n / ff:8.1f} fps  ratio kvif/ffmpeg (1 thread) {ff / s1:.2f}")
        n, d1, _ = tool(a.tool, "decode", ours, W, H, 1, "-", a.repeat)
        _, d2, _ = tool(a.tool, "decode", ours, W, H, 2, "-", a.repeat)
        fd = sum(ffmpeg_seconds(["-threads", "1", "-i", ours, "-f", "null", "-"]) for _ in range(a.repeat))
        print(f"decode  kvif 1 thread {n / d1:8.1f} fps  2 threads {n / d2:8.1f} fps  "
              f"ffmpeg {n / fd:8.1f} fps  ratio kvif/ffmpeg (1 thread) {fd / d1:.2f}")

        print("\nrate-distortion (PSNR over all 4:2:2 samples, dB, against bytes per frame)")
        # ffmpeg's curves with its linear quantiser scale (-q 1..31) and with the
        # non-linear one kvif uses (-q 1..28, which reaches kvif's finer sizes).
        curves = {"linear": ([], range(1, 32)), "non-linear": (["-non_linear_quant", "1", "-qmax", "28"], range(1, 29))}
        ffpoints = {}
        for name, (extra, qs) in curves.items():
            points = []
            for q in qs:
                run(["ffmpeg", "-v", "error", *raw_in, *ff_enc, *extra, "-qmin", "1", "-q:v", str(q), "-y", theirs])
                points.append((os.path.getsize(theirs) / a.frames, psnr(a.tool, theirs, src)))
            ffpoints[name] = sorted(points)
        worst = {}
        for quality in range(10000, -1, -1000):
            _, _, size = tool(a.tool, "encode", src, W, H, quality, 1, ours, 1)
            per_frame = size / a.frames
            mine = psnr(a.tool, ours, src)
            line = f"quality {quality:5d}  {per_frame:10.0f} bytes/frame  kvif {mine:6.2f} dB"
            for name, points in ffpoints.items():
                ref = None
                for (b0, p0), (b1, p1) in zip(points, points[1:]):
                    if b0 <= per_frame <= b1 and b1 > b0:
                        t = (math.log(per_frame) - math.log(b0)) / (math.log(b1) - math.log(b0))
                        ref = p0 + t * (p1 - p0)
                if ref is None:
                    line += f"  | ffmpeg {name}: outside its sizes"
                else:
                    line += f"  | ffmpeg {name} {ref:6.2f} dB, kvif {mine - ref:+.2f}"
                    worst[name] = min(worst.get(name, mine - ref), mine - ref)
            print(line)
        for name, w in worst.items():
            print(f"worst difference kvif - ffmpeg ({name} scale) at the same size: {w:+.2f} dB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
