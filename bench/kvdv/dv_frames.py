"""What the DV comparison scripts share: their common arguments, the test frames and ffmpeg's DV of them.

Frames: 720 wide, from an input anyone can make with ffmpeg (testsrc2, mandelbrot, noisy: testsrc2 under
its noise filter; benchlib.lavfi_source), fields from two moments,
stored bottom-up 24-bit BGR (or 32-bit BGRx) as the codec takes them, kept in the build folder
(bench-inputs/).
"""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import benchlib  # noqa: E402

CASES = [  # name, lines, ffmpeg pixel format, our kind, encode too
    ("DV25 625", 576, "yuv420p", "kvdv", True),
    ("DV25 525", 480, "yuv411p", "kvdv", True),
    ("DVCPRO50 625", 576, "yuv422p", "kv50", False),
]
WIDTH = 720
SAMPLING = {"yuv420p": 420, "yuv411p": 411, "yuv422p": 422}  # kvdv_bench_tool's name of each planar format


def parser(here):
    """The arguments every DV comparison takes: BINDIR, --tool, --frames, --only."""
    p = argparse.ArgumentParser()
    p.add_argument("bindir", nargs="?", default=os.path.join(here, "..", "..", "build", "bin"))
    p.add_argument("--tool")
    p.add_argument("--frames", type=int, default=50)
    p.add_argument("--only", help="run the cases whose name contains this text")
    return p


def find_tool(args, script):
    """Sets args.tool to kvdv_bench_tool (from --tool or BINDIR); False, said on stderr, when it is missing."""
    args.tool = args.tool or os.path.join(args.bindir, "kvdv_bench_tool")
    if os.access(args.tool, os.X_OK):
        return True
    print(f"{script}: no kvdv_bench_tool at {args.tool}", file=sys.stderr)
    return False


PIXEL_FORMATS = {24: "bgr24", 32: "bgr0"}  # ffmpeg's names of the codec's 24- and 32-bit BI_RGB


def raw_input(src, lines, bits=24):
    """ffmpeg's input options for a file of our frames."""
    return ["-f", "rawvideo", "-pix_fmt", PIXEL_FORMATS[bits], "-s", f"{WIDTH}x{lines}", "-i", src]


def frames_file(bindir, source, lines, frames, bits=24):
    """The frames' file, made once and kept in the build folder (bench-inputs/)."""
    fmt = PIXEL_FORMATS[bits]
    lavfi, filters = benchlib.lavfi_source(source)
    return benchlib.lavfi_input(bindir, f"kvdv-{source}-{WIDTH}x{lines}-{fmt}-interlaced-{frames}.raw",
                                f"{lavfi}=size={WIDTH}x{lines}:rate=50",
                                ["-vf", ",".join(x for x in (filters, "tinterlace=interleave_top,vflip") if x),
                                 "-frames:v", str(frames), "-pix_fmt", fmt])


# ffmpeg's scaler at its best for quality, the flags of `-sws_flags bicubic+accurate_rnd+full_chroma_int` given to
# the scale filter itself (which takes no -sws_flags): its default flags take a fast path from packed RGB whose luma
# is coarse (3.8 dB below these on testsrc2).
ACCURATE_SCALER = "bicubic+accurate_rnd+full_chroma_int"


def dv_encode_args(src, lines, fmt, out, bits=24, accurate=True):
    """ffmpeg's options (after its own) that code our frames as interlaced DV with one thread: its conversion into
    the planar format field by field (interl=1; without it 4:2:0's chroma mixes the two fields, at the same speed),
    with its accurate scaler (else its default flags, its fastest)."""
    scale = "scale=interl=1" + (f":flags={ACCURATE_SCALER}" if accurate else "")
    return raw_input(src, lines, bits) + ["-vf", f"vflip,{scale}", "-pix_fmt", fmt, "-flags", "+ildct", "-c:v",
                                          "dvvideo", "-threads", "1", "-y", "-f", "dv", out]
