#!/usr/bin/env python3
"""kvdv against ffmpeg's dvvideo, one thread each, on the same 720-wide frames in one run.

Cases: DV25 625/50 (4:2:0), DV25 525/60 (4:1:1) and DVCPRO50 625/50 (4:2:2), each on three
pictures: ffmpeg's testsrc2, mandelbrot and noisy (testsrc2 under its noise filter), interlaced
(fields from two moments), made once and kept in the build folder (bench-inputs/); without ffmpeg
the comparison says so and is skipped.

Ours runs twice over: through its engines, and through kvdv.so's DriverProc as an outside program
calls it (ICM_COMPRESS / ICM_DECOMPRESS with the same records each frame, at the codec's defaults);
the interface must write the engine's frames and pictures, checked before any timing, else the
comparison is void. Every side does the same work, from the same file to the same pictures (but
ffmpeg's planar form below, which gives the same samples unpacked, less work than ours), and is
timed on processor time (user and system, every thread of its process), so the load of a shared
machine counts for no side:
- decode: each side reads ffmpeg's DV file of the frames and decodes it into packed 4:2:2 (UYVY),
  what the board takes. Ours: kvdv_bench_tool's timed passes, each reading the file frame by frame
  into one buffer and decoding each frame into one of two pictures in turn. ffmpeg at its best, in
  two forms, its whole run each (reading and demuxing the file and dvvideo's decode into its planar
  4:2:0, 4:1:1 or 4:2:2): into UYVY by ours' conversion, each chroma sample repeated over the pixels it
  stands for and 4:2:0's chroma lines each over two lines of its own field (swscale's nearest
  neighbour field by field, `scale=interl=1:flags=neighbor`), and into its planar format with no
  conversion at all; its side is the faster of the two in each round. Per frame as the difference
  between a run over the file four times and one over it once, divided by three times the frame
  count, so start-up, probing and file set-up cancel. Both forms must be ours' pictures within a
  few levels in luma and chroma (checked before timing, else the comparison is void).
- encode (DV25): each side reads bottom-up BGR frames (24-bit, and 32-bit BGRx in the rows named
  -32bit) and writes a DV file. Ours converts inside its encoder; the tool's timed passes read the
  frames one by one into one buffer, code each into one frame buffer and write it. ffmpeg: its
  whole run, the same difference per frame: reading, its conversion into planar 4:2:0 or 4:1:1
  (swscale, field by field: without it 4:2:0's chroma mixes the fields, at the same speed),
  dvvideo's encode and the DV muxer's writing; timed twice, with swscale's default flags (its
  fastest: rows .../ffmpeg) and with its accurate scaler (the flags of `-sws_flags
  bicubic+accurate_rnd+full_chroma_int` on the scale filter; rows .../ffmpeg-accurate-scaler). DV's rate fixes the
  bytes and dvvideo has no quality of its own, so the scaler is all that moves ffmpeg's quality.
  Both files hold the same bytes a frame, so what each coder made of them is printed beside the
  speed (ffmpeg's with either scaler; its QUALITY lines with its accurate one, its best for
  quality, which also makes the DV file the decoders read): PSNR of Y, Cb and Cr against
  one reference made from the source frames, BT.601 studio levels in floating point, each chroma
  sample the mean of the pixels it stands for (the value whose repetition over them comes closest
  to the source), each file decoded by its own decoder (ours into UYVY, each chroma sample read
  where it repeats it; ffmpeg's into its planar format) and both by ffmpeg's.
The sides (engine, interface, and ffmpeg's one or two forms) alternate, --repeat rounds (the one going first moves on each round); each case
prints
  RATIO kvdv-<what>/ffmpeg ...             the engine
  RATIO kvdv-<what>-interface/ffmpeg ...   what a caller gets
  RATIO kvdv-<what>-interface/engine ...   target at least 0.91 (no more than 10 % over the engine)
  RATIO kvdv-<what>[-interface]/ffmpeg-accurate-scaler ...   encode: ffmpeg with its accurate scaler
each ours=<fps> peer=<fps> ratio=<ours/peer> range=<lo>-<hi> rounds=<n>, all from the median round
(bench/common/benchlib.py), and for encode, PSNR in dB against the reference
  QUALITY kvdv-<what>/ffmpeg ours=<y>/<cb>/<cr> peer=<y>/<cb>/<cr>                  each by its own decoder
  QUALITY kvdv-<what>-ffmpeg-decoded/ffmpeg ours=<y>/<cb>/<cr> peer=<y>/<cb>/<cr>   both by ffmpeg's
Two threads against one: compare_threads.py.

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
PICTURES = ["testsrc2", "mandelbrot", "noisy"]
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


def quality(a, dv, src, h, fmt, bits, ours=False):
    """PSNR (Y, Cb, Cr) of a DV file's pictures against the reference kvdv_bench_tool makes from the source frames:
    decoded by ffmpeg into its planar format, or (ours) by our decoder into UYVY."""
    decoded = dv + (".uyvy" if ours else ".yuv")  # beside the DV file, in the run's own folder
    if ours:
        run([a.tool, "decode", dv, decoded, h, 1])
    else:
        run(["ffmpeg", "-v", "error", "-y", "-threads", "1", "-f", "dv", "-i", dv, "-pix_fmt", fmt, "-f", "rawvideo",
             decoded])
    out = run([a.tool, "quality-uyvy" if ours else "quality", src, bits, h, decoded, dv_frames.SAMPLING[fmt]]).stdout
    os.remove(decoded)
    return [float(x) for x in re.search(r"psnr y ([\d.]+) cb ([\d.]+) cr ([\d.]+)", out).groups()]


# Samples of ffmpeg's and our decodes of one DV frame differ by at most this
# much (DV's half-level DC, which the decoders round each their own way, and
# their inverse transforms' rounding: 1-2 measured), luma and chroma alike.
BOUND = 4

# ffmpeg's conversion that is ours: each chroma sample repeated over the
# pixels it stands for, 4:2:0's chroma lines each over two lines of its own
# field (swscale's nearest neighbour, field by field).
SAME_CONVERSION = ["-vf", "scale=interl=1:flags=neighbor", "-pix_fmt", "uyvy422"]


def differs(a, what, mode, ours, theirs, *args):
    """None when ffmpeg's pictures are ours within BOUND in luma and chroma; else says the comparison is void."""
    r = subprocess.run([a.tool, mode, ours, theirs, *map(str, args)], capture_output=True, text=True)
    m = re.search(r"luma (\d+) chroma (\d+)", r.stdout)
    if m and max(int(m.group(1)), int(m.group(2))) <= BOUND:
        return m
    print(f"compare_ffmpeg.py: {what}: ffmpeg's pictures are not ours ({(r.stdout + r.stderr).strip()};"
          f" bound {BOUND}): the comparison is void", file=sys.stderr, flush=True)
    return None


def compare_decode(a, d, what, dv, h, kind, fmt):
    pictures = [os.path.join(d, f"decoded-{side}.uyvy") for side in SIDES]
    for path, side in zip(pictures, SIDES):
        run([a.tool, "decode", dv, path, h, 1, kind, 1, side])
    if not same_work(what, pictures):
        return False
    # ffmpeg's two forms of the same pictures: UYVY by ours' conversion, and
    # its own planar format (the samples themselves, no conversion at all).
    packed, planar = os.path.join(d, "decoded-ffmpeg.uyvy"), os.path.join(d, "decoded-ffmpeg.yuv")
    run(["ffmpeg", "-v", "error", "-y", "-threads", "1", "-f", "dv", "-i", dv, *SAME_CONVERSION, "-f", "rawvideo",
         packed])
    run(["ffmpeg", "-v", "error", "-y", "-threads", "1", "-f", "dv", "-i", dv, "-pix_fmt", fmt, "-f", "rawvideo", planar])
    m = differs(a, what, "uyvy-difference", pictures[0], packed)
    if not m or not differs(a, what, "planar-difference", pictures[0], planar, h, dv_frames.SAMPLING[fmt]):
        return False

    def ffmpeg_args(output):
        return lambda loops: ["-threads", "1", "-filter_threads", "1", "-stream_loop", str(loops), "-f", "dv", "-i", dv,
                              *output, "-f", "null", "-"]

    rates = benchlib.interleave_sides(a.repeat, [
        *[lambda side=side: tool_fps(a.tool, "decode", dv, "-", h, 1, kind, a.passes, side) for side in SIDES],
        lambda: 1 / benchlib.ffmpeg_per_frame(a.frames, ffmpeg_args(SAME_CONVERSION)),
        lambda: 1 / benchlib.ffmpeg_per_frame(a.frames, ffmpeg_args(["-pix_fmt", fmt]))])
    # ffmpeg at its best: the faster of its two forms in each round.
    peer = [max(x, y) for x, y in zip(rates[2], rates[3])]
    print(f"\n{what}: {a.frames} frames 720x{h} into UYVY, one thread, {a.repeat} rounds, frames per second of "
          "processor time; kvdv.so's interface writes the engine's pictures; ffmpeg's differ from them by at most "
          f"{m.group(1)} in luma, {m.group(2)} in chroma; ffmpeg's side is the faster of its UYVY by ours' conversion "
          f"(median {benchlib.median(rates[2]):.1f} fps) and its planar {fmt} (no conversion, "
          f"{benchlib.median(rates[3]):.1f} fps) in each round", flush=True)
    benchlib.interface_ratios(f"kvdv-{what}".replace(" ", "-"), "ffmpeg", [rates[0], rates[1], peer])
    return True


def compare_encode(a, d, what, src, h, fmt, bits):
    streams = [os.path.join(d, f"encoded-{side}.dv") for side in SIDES]
    for path, side in zip(streams, SIDES):
        run([a.tool, "encode", src, path, h, bits, 1, 1, side])
    if not same_work(what, streams):
        return False
    theirs = os.path.join(d, "ffmpeg.dv")

    def ffmpeg_args(accurate):
        return lambda loops: ["-filter_threads", "1", "-stream_loop", str(loops),
                              *dv_frames.dv_encode_args(src, h, fmt, theirs, bits, accurate)]

    # ffmpeg with its default scaler flags (its fastest) and with its accurate scaler (its best for quality).
    rates = benchlib.interleave_sides(a.repeat, [
        *[lambda side=side: tool_fps(a.tool, "encode", src, streams[0] + ".timed", h, bits, 1, a.passes, side)
          for side in SIDES],
        *[lambda accurate=accurate: 1 / benchlib.ffmpeg_per_frame(a.frames, ffmpeg_args(accurate))
          for accurate in (False, True)]])
    name = f"kvdv-{what}".replace(" ", "-")
    print(f"\n{what}: {a.frames} frames 720x{h} bottom-up {bits}-bit BGR into DV, one thread, {a.repeat} rounds, "
          "frames per second of processor time; kvdv.so's interface writes the engine's frames", flush=True)
    benchlib.interface_ratios(name, "ffmpeg", rates[:3])
    benchlib.peer_ratios(name, "ffmpeg-accurate-scaler", rates[0], rates[1], rates[3])
    # Both files hold the same bytes a frame (DV's fixed rate): what each coder made of them, ffmpeg's with either
    # scaler (the QUALITY lines: its accurate one).
    own, by_ffmpeg = quality(a, streams[0], src, h, fmt, bits, ours=True), quality(a, streams[0], src, h, fmt, bits)
    run(["ffmpeg", "-v", "error", *dv_frames.dv_encode_args(src, h, fmt, theirs, bits, accurate=False)])
    fast = quality(a, theirs, src, h, fmt, bits)
    run(["ffmpeg", "-v", "error", *dv_frames.dv_encode_args(src, h, fmt, theirs, bits)])
    peer = quality(a, theirs, src, h, fmt, bits)

    def db(v):
        return " / ".join(f"{x:.2f}" for x in v)

    print(f"quality at the same bytes, PSNR against the reference (BT.601 of the source in floating point, each chroma "
          f"sample the mean of its pixels), Y / Cb / Cr: ours by our decoder {db(own)} dB, by ffmpeg's {db(by_ffmpeg)} "
          f"dB; ffmpeg's with its accurate scaler {db(peer)} dB, with its default flags {db(fast)} dB", flush=True)
    benchlib.quality_line(f"{name}/ffmpeg", own, peer)
    benchlib.quality_line(f"{name}-ffmpeg-decoded/ffmpeg", by_ffmpeg, peer)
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
            for picture in PICTURES:
                src = dv_frames.frames_file(a.bindir, picture, h, a.frames)
                dv = os.path.join(d, "source.dv")
                run(["ffmpeg", "-v", "error", *dv_frames.dv_encode_args(src, h, fmt, dv)])
                ok = compare_decode(a, d, f"decode {name} {picture}", dv, h, kind, fmt)
                if encode and not a.decode_only:
                    ok = compare_encode(a, d, f"encode {name} {picture}", src, h, fmt, 24) and ok
                    src32 = dv_frames.frames_file(a.bindir, picture, h, a.frames, 32)
                    ok = compare_encode(a, d, f"encode {name} {picture} 32bit", src32, h, fmt, 32) and ok
                status = status or (0 if ok else 1)
    return status


if __name__ == "__main__":
    sys.exit(main())
