#!/usr/bin/env python3
"""kvdv against ffmpeg's dvvideo, one thread each, on the same 720-wide frames in one run.

Cases: DV25 625/50 (4:2:0), DV25 525/60 (4:1:1) and DVCPRO50 625/50 (4:2:2), each on three
pictures: the bench's own synthetic pattern (testsrc2), and ffmpeg's plain testsrc and mandelbrot,
interlaced (fields from two moments), made once and kept in the build folder (bench-inputs/);
without ffmpeg the comparison says so and is skipped.

Ours runs twice over: through its engines, and through kvdv.so's DriverProc as an outside program
calls it (ICM_COMPRESS / ICM_DECOMPRESS with the same records each frame, at the codec's defaults);
the interface must write the engine's frames and pictures, checked before any timing, else the
comparison is void. Every side does the same work, from the same file to the same output, and is
timed on processor time (user and system, every thread of its process), so the load of a shared
machine counts for no side:
- decode: each side reads ffmpeg's DV file of the frames and decodes it into packed 4:2:2 (UYVY),
  what the board takes. Ours: kvdv_bench_tool's timed passes, each reading the file frame by frame
  into one buffer and decoding each frame into one of two pictures in turn. ffmpeg: its whole run
  (reading and demuxing the file, dvvideo's decode into its planar 4:2:0, 4:1:1 or 4:2:2 and its
  conversion into UYVY for the null output), per frame as the difference between a run over the
  file four times and one over it once, divided by three times the frame count, so start-up,
  probing and file set-up cancel. ffmpeg's UYVY must match ours in size and, within a few levels,
  in luma (checked before timing, else the comparison is void; its chroma upsampling is its own).
- encode (DV25): each side reads bottom-up BGR frames (24-bit, and 32-bit BGRx in the rows named
  -32bit) and writes a DV file. Ours converts inside its encoder; the tool's timed passes read the
  frames one by one into one buffer, code each into one frame buffer and write it. ffmpeg: its
  whole run, the same difference per frame: reading, its conversion into planar 4:2:0 or 4:1:1
  (swscale), dvvideo's encode and the DV muxer's writing.
The three sides alternate, --repeat rounds (the one going first moves on each round); each case
prints
  RATIO kvdv-<what>/ffmpeg ...             the engine
  RATIO kvdv-<what>-interface/ffmpeg ...   what a caller gets
  RATIO kvdv-<what>-interface/engine ...   target at least 0.91 (no more than 10 % over the engine)
each ours=<fps> peer=<fps> ratio=<ours/peer> range=<lo>-<hi> rounds=<n>, all from the median round
(bench/common/benchlib.py), and for encode both encoders' luma PSNR. Two threads against one:
compare_threads.py.

usage: compare_ffmpeg.py [BINDIR] [--tool PATH] [--frames 50] [--repeat 5] [--passes 2] [--only NAME]
                         [--decode-only]
BINDIR is a build's bin folder holding kvdv_bench_tool (default build/bin).
"""
import filecmp
import os
import re
import subprocess
import sys
import tempfile

import dv_frames

benchlib = dv_frames.benchlib
PICTURES = [("synthetic", "testsrc2"), ("testsrc", "testsrc"), ("mandelbrot", "mandelbrot")]
SIDES = ("engine", "interface")


def run(args):
    return subprocess.run([str(x) for x in args], check=True, capture_output=True, text=True)


def tool_fps(tool, *args):
    """Frames per second of processor time over the tool's timed passes."""
    m = re.search(r"frames (\d+) .* cpu ([\d.]+)", run([tool, *args]).stdout)
    return int(m.group(1)) / max(float(m.group(2)), 1e-9)


def same_work(what, files):
    """True when the engine's and the interface's files are the same; else says the comparison is void."""
    if filecmp.cmp(*files, shallow=False):
        return True
    print(f"compare_ffmpeg.py: {what}: kvdv.so's interface does other work than its engine: the comparison is void",
          file=sys.stderr, flush=True)
    return False


def luma_psnr(tool, dv, src, w, h, fmt, bits):
    a, b = dv + ".y", dv + ".source.y"  # beside the DV file, in the run's own folder
    for args, out, f in ((["-f", "dv", "-i", dv], a, fmt),
                         ([*dv_frames.raw_input(src, h, bits), "-vf", "vflip"], b, "yuv444p")):
        run(["ffmpeg", "-v", "error", "-y", *args, "-f", "rawvideo", "-pix_fmt", f, out + ".yuv"])
        data = open(out + ".yuv", "rb").read()
        frame = w * h * 3 if f == "yuv444p" else w * h * 3 // 2
        with open(out, "wb") as o:
            for i in range(0, len(data) - frame + 1, frame):
                o.write(data[i:i + w * h])
    return float(re.search(r"psnr ([\d.]+)", run([tool, "psnr", a, b]).stdout).group(1))


# Luma samples of ffmpeg's and our decodes of one DV frame differ by at most
# this much (DV's half-level DC, which the decoders round each their own way,
# and their inverse transforms' rounding: 1-2 measured). Their chroma differs
# more: ffmpeg makes UYVY of its planar 4:2:0 or 4:1:1 with its own
# upsampling, which is its conversion's work, and is only printed.
LUMA_BOUND = 4


def compare_decode(a, d, what, dv, h, kind):
    pictures = [os.path.join(d, f"decoded-{side}.uyvy") for side in SIDES]
    for path, side in zip(pictures, SIDES):
        run([a.tool, "decode", dv, path, h, 1, kind, 1, side])
    if not same_work(what, pictures):
        return False
    # ffmpeg's output is ours: UYVY pictures of the same size and luma.
    theirs = os.path.join(d, "decoded-ffmpeg.uyvy")
    run(["ffmpeg", "-v", "error", "-y", "-threads", "1", "-f", "dv", "-i", dv, "-pix_fmt", "uyvy422", "-f", "rawvideo",
         theirs])
    difference = subprocess.run([a.tool, "uyvy-difference", pictures[0], theirs], capture_output=True, text=True)
    m = re.search(r"luma (\d+) chroma (\d+)", difference.stdout)
    if not m or int(m.group(1)) > LUMA_BOUND:
        print(f"compare_ffmpeg.py: {what}: ffmpeg's UYVY is not ours ({(difference.stdout + difference.stderr).strip()};"
              f" luma bound {LUMA_BOUND}): the comparison is void", file=sys.stderr, flush=True)
        return False

    def ffmpeg_args(loops):
        return ["-threads", "1", "-filter_threads", "1", "-stream_loop", str(loops), "-f", "dv", "-i", dv,
                "-pix_fmt", "uyvy422", "-f", "null", "-"]

    rates = benchlib.interleave_sides(a.repeat, [
        *[lambda side=side: tool_fps(a.tool, "decode", dv, "-", h, 1, kind, a.passes, side) for side in SIDES],
        lambda: 1 / benchlib.ffmpeg_per_frame(a.frames, ffmpeg_args)])
    print(f"\n{what}: {a.frames} frames 720x{h} into UYVY, one thread, {a.repeat} rounds, frames per second of "
          "processor time; kvdv.so's interface writes the engine's pictures; ffmpeg's differ from them by at most "
          f"{m.group(1)} in luma, {m.group(2)} in chroma (its own upsampling)", flush=True)
    benchlib.interface_ratios(f"kvdv-{what}".replace(" ", "-"), "ffmpeg", rates)
    return True


def compare_encode(a, d, what, src, h, fmt, bits):
    streams = [os.path.join(d, f"encoded-{side}.dv") for side in SIDES]
    for path, side in zip(streams, SIDES):
        run([a.tool, "encode", src, path, h, bits, 1, 1, side])
    if not same_work(what, streams):
        return False
    theirs = os.path.join(d, "ffmpeg.dv")

    def ffmpeg_args(loops):
        return ["-filter_threads", "1", "-stream_loop", str(loops), *dv_frames.dv_encode_args(src, h, fmt, theirs, bits)]

    rates = benchlib.interleave_sides(a.repeat, [
        *[lambda side=side: tool_fps(a.tool, "encode", src, streams[0] + ".timed", h, bits, 1, a.passes, side)
          for side in SIDES],
        lambda: 1 / benchlib.ffmpeg_per_frame(a.frames, ffmpeg_args)])
    run(["ffmpeg", "-v", "error", *dv_frames.dv_encode_args(src, h, fmt, theirs, bits)])
    print(f"\n{what}: {a.frames} frames 720x{h} bottom-up {bits}-bit BGR into DV, one thread, {a.repeat} rounds, "
          "frames per second of processor time; kvdv.so's interface writes the engine's frames", flush=True)
    benchlib.interface_ratios(f"kvdv-{what}".replace(" ", "-"), "ffmpeg", rates)
    print(f"luma PSNR: ours {luma_psnr(a.tool, streams[0], src, 720, h, fmt, bits):.2f} dB, ffmpeg "
          f"{luma_psnr(a.tool, theirs, src, 720, h, fmt, bits):.2f} dB", flush=True)
    return True


def main():
    p = dv_frames.parser(os.path.dirname(os.path.abspath(__file__)))
    p.add_argument("--repeat", type=int, default=5, help="rounds of each comparison")
    p.add_argument("--passes", type=int, default=2, help="timed passes over the frames in one run of our tool")
    p.add_argument("--decode-only", action="store_true", help="leave the encoders out")
    a = p.parse_args()
    if not dv_frames.find_tool(a, "compare_ffmpeg.py"):
        return 2
    if not benchlib.have_ffmpeg():
        print("compare_ffmpeg.py: skipped: no ffmpeg on the PATH (the peer and the maker of the frames)", flush=True)
        return 0
    status = 0
    with tempfile.TemporaryDirectory() as d:
        for name, h, fmt, kind, encode in dv_frames.CASES:
            if a.only and a.only not in name:
                continue
            for picture, source in PICTURES:
                src = dv_frames.frames_file(a.bindir, source, h, a.frames)
                dv = os.path.join(d, "source.dv")
                run(["ffmpeg", "-v", "error", *dv_frames.dv_encode_args(src, h, fmt, dv)])
                ok = compare_decode(a, d, f"decode {name} {picture}", dv, h, kind)
                if encode and not a.decode_only:
                    ok = compare_encode(a, d, f"encode {name} {picture}", src, h, fmt, 24) and ok
                    src32 = dv_frames.frames_file(a.bindir, source, h, a.frames, 32)
                    ok = compare_encode(a, d, f"encode {name} {picture} 32bit", src32, h, fmt, 32) and ok
                status = status or (0 if ok else 1)
    return status


if __name__ == "__main__":
    sys.exit(main())
