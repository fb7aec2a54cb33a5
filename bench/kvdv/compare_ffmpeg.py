#!/usr/bin/env python3
"""kvdv's engines against ffmpeg's dvvideo, one thread each, on the same 720-wide frames in one run.

Cases: DV25 625/50 (4:2:0), DV25 525/60 (4:1:1) and DVCPRO50 625/50 (4:2:2), each on two
pictures: a synthetic pattern (testsrc2) and a detailed fractal (mandelbrot), interlaced.

Equal work, codec time on both sides:
- decode: ffmpeg decodes the same DV file into its own planar layout, and its time is the sum
  of its decode calls (-benchmark_all, the first call left out on both sides); ours decodes
  into packed 4:2:2 (UYVY), what the board takes, and is timed around the decode calls.
- encode (DV25): ours takes bottom-up BGR and converts inside; ffmpeg's time is the sum of its
  encode calls plus its BGR-to-planar conversion (the input read ten times over: a run that
  converts minus one that only reads, each the best of its rounds).
The two sides alternate, --repeat rounds, and each keeps its best round, so load on the machine
hits both. Prints ours, ffmpeg and the ratio (ours / ffmpeg in speed: above 1 means faster), each
also as a RATIO line for scripts/bench. Two threads against one: compare_threads.py.
Luma PSNR of both encoders for reference.

usage: compare_ffmpeg.py [BINDIR] [--tool PATH] [--frames 50] [--repeat 3] [--only NAME] [--decode-only]
BINDIR is a build's bin folder holding kvdv_bench_tool (default build/bin).
"""
import os
import re
import subprocess
import sys
import tempfile

import dv_frames

PICTURES = [("synthetic", "testsrc2"), ("fractal", "mandelbrot")]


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
    a, b = dv + ".y", src + ".y"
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


def line(what, ours_s, theirs_s, extra=""):
    print(f"{what:34s} ours {1 / ours_s:8.1f} fps  ffmpeg {1 / theirs_s:8.1f} fps  ratio {theirs_s / ours_s:5.2f}{extra}",
          flush=True)
    ratio_line(f"kvdv-{what}/ffmpeg", 1 / ours_s, 1 / theirs_s)


def ratio_line(name, ours_fps, peer_fps):
    """The line scripts/bench gathers: frames per second, ours over the peer's."""
    name = name.replace(" ", "-")
    print(f"RATIO {name} ours={ours_fps:.1f} peer={peer_fps:.1f} ratio={ours_fps / peer_fps:.2f}", flush=True)


def main():
    p = dv_frames.parser(os.path.dirname(os.path.abspath(__file__)))
    p.add_argument("--repeat", type=int, default=3)
    p.add_argument("--decode-only", action="store_true", help="leave the encoders out")
    a = p.parse_args()
    if not dv_frames.find_tool(a, "compare_ffmpeg.py"):
        return 2
    w, n = dv_frames.WIDTH, a.frames
    with tempfile.TemporaryDirectory() as d:
        for name, h, fmt, kind, encode in dv_frames.CASES:
            if a.only and a.only not in name:
                continue
            for picture, source in PICTURES:
                label = f"{name} {picture}"
                src = os.path.join(d, "source.bgr")
                dv_frames.write_frames(src, source, h, n)
                raw = dv_frames.raw_input(src, h)
                theirs = os.path.join(d, "ffmpeg.dv")
                ff_encode = dv_frames.dv_encode_args(src, h, fmt, theirs)
                run(["ffmpeg", "-v", "error", *ff_encode])
                best = {}

                def keep(key, value):
                    best[key] = min(best.get(key, value), value)

                uyvy = os.path.join(d, "ours.uyvy")
                for _ in range(a.repeat):  # the two sides alternate
                    keep("dec1", ours(a.tool, "decode", theirs, uyvy, h, 1, kind))
                    keep("decff", ffmpeg_calls(["-f", "dv", "-i", theirs, "-f", "null", "-"], "decode_video")[0])
                line(f"decode {label}", best["dec1"], best["decff"])
                if not encode or a.decode_only:
                    continue
                mine = os.path.join(d, "ours.dv")
                # ffmpeg's conversion: the input read ten times over, converted or not; the
                # difference of the two runs' best totals, per frame.
                loop = ["-stream_loop", "9", *raw]
                for _ in range(a.repeat):
                    keep("enc1", ours(a.tool, "encode", src, mine, h, 1))
                    keep("encff", ffmpeg_calls(["-v", "info", *ff_encode], "encode_video")[0])
                    keep("conv", ffmpeg_total(loop + ["-vf", "vflip", "-pix_fmt", fmt, "-f", "null", "-"]))
                    keep("read", ffmpeg_total(loop + ["-f", "null", "-"]))
                convert = max(best["conv"] - best["read"], 0.0) / (10 * n)
                psnr_fmt = "yuv420p" if h == 576 else "yuv411p"
                line(f"encode {label}", best["enc1"], best["encff"] + convert,
                     f" (ffmpeg conversion {convert * 1e3:.2f} ms)   luma PSNR ours "
                     f"{luma_psnr(a.tool, mine, src, w, h, psnr_fmt):.2f} dB, ffmpeg "
                     f"{luma_psnr(a.tool, theirs, src, w, h, psnr_fmt):.2f} dB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
