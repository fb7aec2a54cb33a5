#!/usr/bin/env python3
"""kvdv's engines against ffmpeg's dvvideo, one thread each, on the same 720-wide frames in one run.

Cases: DV25 625/50 (4:2:0), DV25 525/60 (4:1:1) and DVCPRO50 625/50 (4:2:2), each on three
pictures: the bench's own synthetic pattern (testsrc2), and ffmpeg's plain testsrc and mandelbrot,
interlaced (fields from two moments), made once and kept in the build folder (bench-inputs/);
without ffmpeg the comparison says so and is skipped.

What each timed loop holds (codec time on both sides; the first call left out on both):
- decode: ffmpeg decodes the same DV file (its own) into its planar layout, and its time is the
  sum of its decode calls (-benchmark_all); ours decodes into packed 4:2:2 (UYVY), what the board
  takes, timed around the decode calls alone (each frame into one of two buffers in turn).
- encode (DV25): ours takes bottom-up BGR and converts inside, timed around its encode calls
  alone (each frame put into one frame buffer first, untimed, as ffmpeg's encoder gets the frame
  its conversion has just written);
  ffmpeg's time is the sum of its encode calls plus its BGR-to-planar conversion (the input read
  ten times over: a run that converts minus one that only reads, each the best of its rounds).
The two sides alternate, --repeat rounds; each comparison prints a line and
  RATIO kvdv-<what>/ffmpeg ours=<fps> peer=<fps> ratio=<ours/peer> range=<lo>-<hi> rounds=<n>
all from the median round (bench/common/benchlib.py). Two threads against one:
compare_threads.py. Luma PSNR of both encoders for reference.

usage: compare_ffmpeg.py [BINDIR] [--tool PATH] [--frames 50] [--repeat 5] [--only NAME] [--decode-only]
BINDIR is a build's bin folder holding kvdv_bench_tool (default build/bin).
"""
import os
import re
import subprocess
import sys
import tempfile

import dv_frames

PICTURES = [("synthetic", "testsrc2"), ("testsrc", "testsrc"), ("mandelbrot", "mandelbrot")]


def run(args):
    return subprocess.run(args, check=True, capture_output=True, text=True)


def ours(path, *args):
    """Our codec seconds per frame."""
    out = run([path, *map(str, args)]).stdout
    m = re.search(r"frames (\d+) seconds ([\d.]+)", out)
    return float(m.group(2)) / int(m.group(1))


def ffmpeg_calls(args, stage):
    """ffmpeg's seconds per frame in its `stage` calls (decode_video or encode_video), first call left out.
    args set one thread for the encoder themselves (an output option); the decoder gets one here."""
    err = run(["ffmpeg", "-hide_banner", "-benchmark_all", "-threads", "1", *args]).stderr
    calls = [int(x) for x in re.findall(r"bench:\s+\d+ user\s+\d+ sys\s+(\d+) real " + stage, err)]
    frames = int(re.findall(r"frame=\s*(\d+)", err)[-1])
    return sum(calls[1:]) / 1e6 / max(frames - 1, 1), frames


def ffmpeg_total(args):
    err = run(["ffmpeg", "-hide_banner", "-benchmark", "-threads", "1", *args]).stderr
    return float(re.search(r"rtime=([\d.]+)s", err).group(1))


def luma_psnr(tool, dv, src, w, h, fmt):
    a, b = dv + ".y", dv + ".source.y"  # beside the DV file, in the run's own folder
    for args, out, f in ((["-f", "dv", "-i", dv], a, fmt),
                         (["-f", "rawvideo", "-pix_fmt", "bgr24", "-s", f"{w}x{h}", "-i", src, "-vf", "vflip"], b,
                          "yuv444p")):
        run(["ffmpeg", "-v", "error", "-y", *args, "-f", "rawvideo", "-pix_fmt", f, out + ".yuv"])
        data = open(out + ".yuv", "rb").read()
        frame = w * h * 3 if f == "yuv444p" else w * h * 3 // 2
        with open(out, "wb") as o:
            for i in range(0, len(data) - frame + 1, frame):
                o.write(data[i:i + w * h])
    return float(re.search(r"psnr ([\d.]+)", run([tool, "psnr", a, b]).stdout).group(1))


def line(what, summary, extra=""):
    print(f"{what:34s} ours {summary['ours']:8.1f} fps  ffmpeg {summary['peer']:8.1f} fps  "
          f"ratio {summary['ratio']:5.2f}{extra}", flush=True)
    dv_frames.benchlib.ratio_line(f"kvdv-{what}/ffmpeg".replace(" ", "-"), summary)


def main():
    p = dv_frames.parser(os.path.dirname(os.path.abspath(__file__)))
    p.add_argument("--repeat", type=int, default=5, help="rounds of each comparison")
    p.add_argument("--decode-only", action="store_true", help="leave the encoders out")
    a = p.parse_args()
    if not dv_frames.find_tool(a, "compare_ffmpeg.py"):
        return 2
    if not dv_frames.benchlib.have_ffmpeg():
        print("compare_ffmpeg.py: skipped: no ffmpeg on the PATH (the peer and the maker of the frames)", flush=True)
        return 0
    w, n = dv_frames.WIDTH, a.frames
    rate = lambda seconds_per_frame: 1 / seconds_per_frame  # noqa: E731
    with tempfile.TemporaryDirectory() as d:
        for name, h, fmt, kind, encode in dv_frames.CASES:
            if a.only and a.only not in name:
                continue
            for picture, source in PICTURES:
                label = f"{name} {picture}"
                src = dv_frames.frames_file(a.bindir, source, h, n)
                raw = dv_frames.raw_input(src, h)
                theirs = os.path.join(d, "ffmpeg.dv")
                ff_encode = dv_frames.dv_encode_args(src, h, fmt, theirs)
                run(["ffmpeg", "-v", "error", *ff_encode])

                uyvy = os.path.join(d, "ours.uyvy")
                decode = dv_frames.benchlib.interleave(
                    a.repeat, lambda: rate(ours(a.tool, "decode", theirs, uyvy, h, 1, kind)),
                    lambda: rate(ffmpeg_calls(["-f", "dv", "-i", theirs, "-f", "null", "-"], "decode_video")[0]))
                line(f"decode {label}", decode)
                if not encode or a.decode_only:
                    continue
                mine = os.path.join(d, "ours.dv")
                # ffmpeg's conversion: the input read ten times over, converted or not; the
                # difference of the two runs' best totals, per frame.
                loop = ["-stream_loop", "9", *raw]
                conv = min(ffmpeg_total(loop + ["-vf", "vflip", "-pix_fmt", fmt, "-f", "null", "-"])
                           for _ in range(a.repeat))
                read = min(ffmpeg_total(loop + ["-f", "null", "-"]) for _ in range(a.repeat))
                convert = max(conv - read, 0.0) / (10 * n)
                enc = dv_frames.benchlib.interleave(
                    a.repeat, lambda: rate(ours(a.tool, "encode", src, mine, h, 1)),
                    lambda: rate(ffmpeg_calls(["-v", "info", *ff_encode], "encode_video")[0] + convert))
                psnr_fmt = "yuv420p" if h == 576 else "yuv411p"
                line(f"encode {label}", enc,
                     f" (ffmpeg conversion {convert * 1e3:.2f} ms)   luma PSNR ours "
                     f"{luma_psnr(a.tool, mine, src, w, h, psnr_fmt):.2f} dB, ffmpeg "
                     f"{luma_psnr(a.tool, theirs, src, w, h, psnr_fmt):.2f} dB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
