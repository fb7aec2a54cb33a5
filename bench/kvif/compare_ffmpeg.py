#!/usr/bin/env python3
"""kvif against ffmpeg's mpeg2video (-threads 1) on the same 720x576 4:2:2 frames.

Speed on equal work, for four inputs at 720x576: a deep Mandelbrot zoom, and
ffmpeg's `testsrc2`, `mandelbrot` and `noisy` (testsrc2 under ffmpeg's noise
filter) (made once and kept in the build folder, bench-inputs/; without ffmpeg
the comparison says so and is skipped). Both sides take the same packed UYVY
frames and code intra 4:2:2 frames at matched bytes (ffmpeg at a fixed
quantiser, kvif at the quality whose bytes per frame come closest to ffmpeg's;
both sizes are printed; where kvif's nearest size is more than 2 % off, its
quality figures are interpolated, in log bytes, to ffmpeg's bytes between its
qualities on either side), one thread each (ffmpeg's encoder and decoder given
-threads 1); decoding, both turn kvif's stream back into packed UYVY. Each
encoder's quality at those bytes, over every frame of the input, PSNR of Y,
Cb and Cr against the source's samples, printed and as lines
  QUALITY kvif-encode-<input>/ffmpeg-mpeg2video ...                 each stream by its own decoder (kvif's; ffmpeg's)
  QUALITY kvif-encode-<input>-ffmpeg-decoded/ffmpeg-mpeg2video ...  both by ffmpeg's
each ours=<y>/<cb>/<cr> peer=<y>/<cb>/<cr> bytes=<ours>/<peer>. kvif codes
every macroblock with field DCT (its stream's fixed dct_type), which costs
much on a progressive picture; ffmpeg chooses frame DCT there. So beside them,
both coding each field apart: ffmpeg on the frames' two fields stacked (each
8x8 block from one field's lines, as field DCT takes them) at its fixed
quantiser, kvif at the quality matching those bytes, both by ffmpeg's decoder:
  QUALITY kvif-encode-<input>-ffmpeg-decoded/ffmpeg-mpeg2video-fields ...

kvif runs twice over: through its engines, and through kvif.so's DriverProc as
an outside program calls it (ICM_COMPRESS / ICM_DECOMPRESS with the same
records each frame, at the codec's defaults but the quality; the interface
must write the engine's bytes and pictures, checked before any timing, else
the comparison is void). What each timed loop holds (processor time, user and
system, every thread of the process, so the load of a shared machine counts
for no side):
  kvif encode   kvif_bench_tool's timed passes: each reads the raw file frame
                by frame into one frame buffer, codes each frame into one
                output buffer (UYVY in; its split into blocks, DCT,
                quantisation, VLC inside) and writes it to the stream file.
  ffmpeg encode per frame: reading the raw frame, its UYVY-to-planar conversion
                (swscale's unscaled packed-to-planar path), mpeg2video and
                writing the stream; the difference between a run over the
                frames four times and one over them once, divided by three
                times the frame count, so start-up, probing and file set-up
                cancel.
  kvif decode   the tool's timed passes: each reads the stream file in chunks
                and finds each frame by its sequence header's start code (as
                ffmpeg's parser does), and decodes it into one UYVY picture.
  ffmpeg decode per frame, the same difference: reading and parsing the
                stream, mpeg2video's decode of kvif's stream and its
                planar-to-UYVY conversion, into the null output.
Rounds interleave the three sides (the one going first moves on each round);
each input prints
  RATIO kvif-<encode|decode>-<input>/ffmpeg-mpeg2video ...            the engine
  RATIO kvif-<encode|decode>-<input>-interface/ffmpeg-mpeg2video ...  what a caller gets
  RATIO kvif-<encode|decode>-<input>-interface/engine ...             target at least 0.91
and the encoders at equal quality, ffmpeg at the quantiser (2..31) whose luma
by its own decoder comes nearest that of kvif's stream at its timed quality by
kvif's decoder (a fourth side of the same rounds; the decoders read the same
stream, equal work whatever its quality):
  RATIO kvif-encode-<input>[-interface]/ffmpeg-mpeg2video-equal-quality ...
each ours=<fps> peer=<fps> ratio=<ours/peer> range=<lo>-<hi> rounds=<n>, all
from the median round (bench/common/benchlib.py).

Then the rate-distortion of both intra 4:2:2 encoders on testsrc2: PSNR
against bytes per frame over kvif's quality steps, with ffmpeg's PSNR (linear
and non-linear quantiser scale) interpolated at kvif's sizes (--no-rd leaves
it out).

usage: compare_ffmpeg.py [BINDIR] [--tool PATH] [--frames 50] [--rounds 9] [--repeat 4] [--no-rd] [--only INPUT]
BINDIR is a build's bin folder holding kvif_bench_tool (default build/bin);
--tool names the tool itself and wins over BINDIR.
"""
import argparse
import filecmp
import math
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import benchlib  # noqa: E402

W, H = 720, 576
Q = 2  # ffmpeg's fixed quantiser for the speed comparison


def run(args):
    return subprocess.run(args, check=True, capture_output=True, text=True)


def tool(path, *args):
    out = run([path, *map(str, args)]).stdout
    m = re.search(r"frames (\d+) seconds ([\d.]+) fps ([\d.]+) bytes (\d+)", out)
    return int(m.group(1)), float(m.group(2)), int(m.group(4))


def tool_cpu(path, *args):
    """The tool's frames and processor seconds of its timed loop."""
    out = run([path, *map(str, args)]).stdout
    m = re.search(r"frames (\d+) .* cpu ([\d.]+)", out)
    return int(m.group(1)), float(m.group(2))


KINDS = ("fractal", "testsrc2", "mandelbrot", "noisy")


def make_source(a, kind, frames):
    """The frames as raw UYVY, kept in the build folder: 'fractal' (a deep
    Mandelbrot zoom, detail everywhere) and the inputs anyone can make with
    ffmpeg (benchlib.lavfi_source)."""
    if kind == "fractal":
        source, filters = f"mandelbrot=size={W}x{H}:rate=25:start_scale=0.3:end_scale=0.001:maxiter=2000", ""
    else:
        source, filters = benchlib.lavfi_source(kind)
        source += f"=size={W}x{H}:rate=25"
    name = f"{kind}-{W}x{H}-uyvy422-{frames}.raw" if kind != "fractal" else f"kvif-{kind}-{W}x{H}-uyvy422-{frames}.raw"
    return benchlib.lavfi_input(a.bindir, name, source,
                                [*(["-vf", filters] if filters else []), "-frames:v", str(frames), "-pix_fmt", "uyvy422"])


def matched_quality(a, src, bytes_, out):
    """kvif's quality whose stream of the frames comes closest to `bytes_` (its sizes fall as the quality falls), and,
    where that is more than 2 % away (kvif's sizes move in steps), its neighbours on either side of `bytes_` with
    their sizes, ((q0, size0), (q1, size1)), to interpolate between; else None."""
    sizes = {}

    def size_at(quality):
        if quality not in sizes:
            sizes[quality] = tool(a.tool, "encode", src, W, H, quality, 1, out, 1)[2]
        return sizes[quality]

    lo, hi = 0, 10000
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if size_at(mid) > bytes_:
            hi = mid
        else:
            lo = mid
    nearest = min((lo, hi), key=lambda x: abs(math.log(size_at(x) / bytes_)))
    if abs(size_at(nearest) / bytes_ - 1) <= 0.02 or not size_at(lo) <= bytes_ <= size_at(hi):
        return nearest, None
    return nearest, ((lo, size_at(lo)), (hi, size_at(hi)))


def at_bytes(bytes_, pair, measure):
    """The figures measure(quality) gives (lists of PSNRs), interpolated in log bytes between the pair's two qualities
    to `bytes_`."""
    (q0, s0), (q1, s1) = pair
    t = (math.log(bytes_) - math.log(s0)) / (math.log(s1) - math.log(s0))
    return [[x + t * (y - x) for x, y in zip(f0, f1)] for f0, f1 in zip(measure(q0), measure(q1))]


def equal_quantiser(luma_at, target):
    """ffmpeg's quantiser (2..31, the finest it codes at with -qmin 1 but 1) whose luma, luma_at(q), comes nearest
    `target` dB (its luma falls as the quantiser grows), and that luma."""
    lumas = {}

    def at(q):
        if q not in lumas:
            lumas[q] = luma_at(q)
        return lumas[q]

    lo, hi = 2, 31
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if at(mid) >= target:
            lo = mid
        else:
            hi = mid
    best = min((lo, hi), key=lambda q: abs(at(q) - target))
    return best, at(best)


def fields_apart(a, d, src, n):
    """Both encoders coding each field apart, at equal bytes: ffmpeg on the frames' two fields stacked (il=d, each
    8x8 block from one field's lines, as kvif's field DCT takes them) at its fixed quantiser, kvif at the quality
    whose bytes come closest; both decoded by ffmpeg, the pictures measured in the same stacked order.
    Returns (kvif's PSNR, ffmpeg's, kvif's bytes, ffmpeg's)."""
    stacked = os.path.join(d, "stacked.uyvy")
    raw_in = ["-f", "rawvideo", "-pix_fmt", "uyvy422", "-s", f"{W}x{H}", "-r", "25"]
    run(["ffmpeg", "-v", "error", *raw_in, "-i", src, "-vf", "il=l=d:c=d", "-pix_fmt", "uyvy422", "-f", "rawvideo",
         "-y", stacked])
    theirs, ours = os.path.join(d, "stacked-theirs.m2v"), os.path.join(d, "fields-ours.m2v")
    run(["ffmpeg", "-v", "error", *raw_in, "-i", stacked, "-threads", "1", "-c:v", "mpeg2video", "-pix_fmt", "yuv422p",
         "-g", "1", "-intra_vlc", "1", "-qmin", "1", "-q:v", str(Q), "-y", theirs])
    theirs_size = os.path.getsize(theirs)
    quality, pair = matched_quality(a, src, theirs_size, ours)
    decoded = os.path.join(d, "fields-ours.uyvy")

    def measure(q):
        tool(a.tool, "encode", src, W, H, q, 1, ours, 1)
        run(["ffmpeg", "-v", "error", "-y", "-i", ours, "-vf", "il=l=d:c=d", "-f", "rawvideo", "-pix_fmt", "uyvy422",
             decoded])
        return [components_of(run([a.tool, "psnr", decoded, stacked]).stdout)]

    if pair:
        mine, size = at_bytes(theirs_size, pair, measure)[0], theirs_size
    else:
        mine, size = measure(quality)[0], os.path.getsize(ours)
    peer = components(a.tool, theirs, stacked)
    for path in (stacked, decoded, theirs, ours):
        os.remove(path)
    return mine, peer, size / n, theirs_size / n


def compare_speed(a, d, kind):
    src = make_source(a, kind, a.frames)
    ours = os.path.join(d, f"{kind}-ours.m2v")
    theirs = os.path.join(d, f"{kind}-theirs.m2v")
    raw_in = ["-f", "rawvideo", "-pix_fmt", "uyvy422", "-s", f"{W}x{H}", "-r", "25"]
    ff_enc = ["-c:v", "mpeg2video", "-pix_fmt", "yuv422p", "-g", "1", "-intra_vlc", "1", "-qmin", "1"]

    # Matched bytes: ffmpeg at its fixed quantiser Q; kvif at the quality whose
    # size comes closest to ffmpeg's (its sizes fall as the quality falls).
    run(["ffmpeg", "-v", "error", *raw_in, "-i", src, "-threads", "1", *ff_enc, "-q:v", str(Q), "-y", theirs])
    theirs_size = os.path.getsize(theirs)
    quality, pair = matched_quality(a, src, theirs_size, ours)
    q = Q
    # Each encoder's quality at those bytes, over every frame (before the timed
    # runs write the streams again), each component against the source's 4:2:2
    # samples: kvif's stream by kvif's decoder and by ffmpeg's, ffmpeg's by its own;
    # where kvif's nearest size is more than 2 % from ffmpeg's, kvif's figures
    # interpolated to ffmpeg's bytes between its qualities on either side.
    own = os.path.join(d, f"{kind}-own.uyvy")

    def measure(qy):
        tool(a.tool, "encode", src, W, H, qy, 1, ours, 1)
        tool(a.tool, "decode", ours, W, H, 1, own, 1)
        return components_of(run([a.tool, "psnr", own, src]).stdout), components(a.tool, ours, src)

    mine, by_ffmpeg = at_bytes(theirs_size, pair, measure) if pair else measure(quality)
    # Equal quality: ffmpeg at the quantiser whose luma, by its own decoder, comes nearest that of kvif's stream at
    # the timed quality by kvif's decoder.
    timed_luma = (measure(quality)[0] if pair else mine)[0]
    os.remove(own)
    equal = os.path.join(d, f"{kind}-theirs-equal.m2v")

    def ffmpeg_luma(qy):
        run(["ffmpeg", "-v", "error", *raw_in, "-i", src, "-threads", "1", *ff_enc, "-q:v", str(qy), "-y", equal])
        return components(a.tool, equal, src)[0]

    q_equal, equal_luma = equal_quantiser(ffmpeg_luma, timed_luma)
    ffmpeg_luma(q_equal)
    equal_size = os.path.getsize(equal)
    n, _, size = tool(a.tool, "encode", src, W, H, quality, 1, ours, 1)
    matched = theirs_size if pair else size
    peer = components(a.tool, theirs, src)
    apart = fields_apart(a, d, src, n)

    def enc_args(loops):
        return ["-stream_loop", str(loops), *raw_in, "-i", src, "-threads", "1", *ff_enc, "-q:v", str(q),
                "-y", theirs]

    def enc_equal_args(loops):
        return ["-stream_loop", str(loops), *raw_in, "-i", src, "-threads", "1", *ff_enc, "-q:v", str(q_equal),
                "-y", equal]

    def dec_args(loops):
        return ["-threads", "1", "-stream_loop", str(loops), "-i", ours, "-pix_fmt", "uyvy422", "-f", "null", "-"]

    def fps(frames_and_seconds):
        frames, seconds = frames_and_seconds
        return frames / seconds

    # The interface must do the engine's work: the same stream, the same pictures.
    face = os.path.join(d, f"{kind}-interface.m2v")
    tool(a.tool, "encode", src, W, H, quality, 1, face, 1, "interface")
    pictures = [os.path.join(d, f"{kind}-{side}.uyvy") for side in ("engine", "interface")]
    found = [tool(a.tool, "decode", ours, W, H, 1, path, 1, side)[0] for path, side in zip(pictures, ("engine", "interface"))]
    if found != [n, n]:  # the frame search must find every frame the stream holds
        print(f"compare_ffmpeg.py: {kind}: the decoding tool found {found} frames in a stream of {n}: the comparison is void",
              file=sys.stderr)
        return False
    if not filecmp.cmp(ours, face, shallow=False) or not filecmp.cmp(*pictures, shallow=False):
        print(f"compare_ffmpeg.py: {kind}: kvif.so's interface does other work than its one-thread engine: the comparison"
              " is void (allowed more than one processor, the codec codes with two threads, whose stream differs:"
              " run it on one, as scripts/bench does, e.g. taskset -c 3)", file=sys.stderr)
        return False
    for path in pictures:
        os.remove(path)

    def coder(mode, *args):
        return lambda side: fps(tool_cpu(a.tool, mode, *args, a.repeat, side))

    encode = coder("encode", src, W, H, quality, 1, ours)
    decode = coder("decode", ours, W, H, 1, "-")
    enc = benchlib.interleave_sides(a.rounds, [lambda: encode("engine"), lambda: encode("interface"),
                                               lambda: 1 / benchlib.ffmpeg_per_frame(n, enc_args),
                                               lambda: 1 / benchlib.ffmpeg_per_frame(n, enc_equal_args)])
    dec = benchlib.interleave_sides(a.rounds, [lambda: decode("engine"), lambda: decode("interface"),
                                               lambda: 1 / benchlib.ffmpeg_per_frame(n, dec_args)])
    print(f"\n{kind}: {n} frames {W}x{H} UYVY, intra 4:2:2, one thread, {a.rounds} interleaved rounds, "
          "frames per second of processor time; kvif.so's interface writes the engine's bytes and pictures")
    print(f"bytes per frame: kvif {size / n:.0f} (quality {quality}), ffmpeg {theirs_size / n:.0f} (-q:v {q}), "
          f"{100 * (size / theirs_size - 1):+.1f} %" +
          (f"; kvif's quality figures interpolated to ffmpeg's bytes between its qualities {pair[0][0]} and "
           f"{pair[1][0]} ({pair[0][1] / n:.0f} and {pair[1][1] / n:.0f} bytes per frame)" if pair else ""))
    def db(v):
        return "/".join(f"{x:.2f}" for x in v)

    print(f"quality at those bytes, PSNR Y/Cb/Cr against the source: kvif by its own decoder {db(mine)} dB, by "
          f"ffmpeg's {db(by_ffmpeg)} dB; ffmpeg {db(peer)} dB")
    print(f"equal quality: ffmpeg at -q:v {q_equal}, luma {equal_luma:.2f} dB by its own decoder against kvif's "
          f"{timed_luma:.2f} dB at its timed quality {quality}, {equal_size / n:.0f} bytes per frame")
    print(f"each field coded apart (ffmpeg on the two fields stacked at -q:v {q}, {apart[3]:.0f} bytes per frame; kvif "
          f"at {apart[2]:.0f}), both by ffmpeg's decoder: kvif {db(apart[0])} dB, ffmpeg {db(apart[1])} dB")
    benchlib.quality_line(f"kvif-encode-{kind}/ffmpeg-mpeg2video", mine, peer, (matched / n, theirs_size / n))
    benchlib.quality_line(f"kvif-encode-{kind}-ffmpeg-decoded/ffmpeg-mpeg2video", by_ffmpeg, peer,
                          (matched / n, theirs_size / n))
    benchlib.quality_line(f"kvif-encode-{kind}-ffmpeg-decoded/ffmpeg-mpeg2video-fields", apart[0], apart[1], apart[2:])
    benchlib.interface_ratios(f"kvif-encode-{kind}", "ffmpeg-mpeg2video", enc[:3])
    benchlib.peer_ratios(f"kvif-encode-{kind}", "ffmpeg-mpeg2video-equal-quality", enc[0], enc[1], enc[3])
    benchlib.interface_ratios(f"kvif-decode-{kind}", "ffmpeg-mpeg2video", dec)
    return True


def decoded_psnr(path, stream, source):
    """The tool's psnr line for ffmpeg's decode of the stream against the source."""
    decoded = stream + ".uyvy"
    run(["ffmpeg", "-v", "error", "-y", "-i", stream, "-f", "rawvideo", "-pix_fmt", "uyvy422", decoded])
    out = run([path, "psnr", decoded, source]).stdout
    os.remove(decoded)
    return out


def psnr(path, stream, source):
    """PSNR of ffmpeg's decode of the stream against the source, over all samples."""
    return float(re.search(r"psnr ([\d.]+)", decoded_psnr(path, stream, source)).group(1))


def components_of(psnr_line):
    """PSNR of Y, Cb and Cr from the tool's psnr line."""
    m = re.search(r"y ([\d.]+) cb ([\d.]+) cr ([\d.]+)", psnr_line)
    return [float(m.group(k)) for k in (1, 2, 3)]


def components(path, stream, source):
    """PSNR of Y, Cb and Cr of ffmpeg's decode of the stream against the source."""
    return components_of(decoded_psnr(path, stream, source))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser()
    p.add_argument("bindir", nargs="?", default=os.path.join(here, "..", "..", "build", "bin"),
                   help="the build's bin folder")
    p.add_argument("--tool", help="the kvif_bench_tool program (default BINDIR/kvif_bench_tool)")
    p.add_argument("--frames", type=int, default=50)
    p.add_argument("--rounds", type=int, default=9)
    p.add_argument("--repeat", type=int, default=4, help="passes over the frames in one kvif round (about 0.2 s)")
    p.add_argument("--no-rd", action="store_true", help="leave out the rate-distortion table")
    p.add_argument("--only", choices=KINDS, help="compare on this input alone")
    a = p.parse_args()
    if a.tool is None:
        a.tool = os.path.join(a.bindir, "kvif_bench_tool")
    if not os.access(a.tool, os.X_OK):
        print(f"compare_ffmpeg.py: no kvif_bench_tool at {a.tool}", file=sys.stderr)
        return 2
    # The processor class the codec runs with (the machine's own unless VANTOR_CPU_CLASS forces one).
    print(run([a.tool, "class"]).stdout.strip(), flush=True)
    if not benchlib.have_ffmpeg():
        print("compare_ffmpeg.py: skipped: no ffmpeg on the PATH (the peer and the maker of the inputs)", flush=True)
        return 0
    with tempfile.TemporaryDirectory() as d:
        status = 0
        for kind in KINDS:
            if a.only and a.only != kind:
                continue
            if not compare_speed(a, d, kind):
                status = 1
        if a.no_rd:
            return status
        src = make_source(a, "testsrc2", a.frames)
        ours = os.path.join(d, "ours.m2v")
        theirs = os.path.join(d, "theirs.m2v")
        raw_in = ["-f", "rawvideo", "-pix_fmt", "uyvy422", "-s", f"{W}x{H}", "-r", "25", "-i", src]
        ff_enc = ["-c:v", "mpeg2video", "-pix_fmt", "yuv422p", "-g", "1", "-intra_vlc", "1"]
        print("\nrate-distortion on testsrc2 (PSNR over all 4:2:2 samples, dB, against bytes per frame)")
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
    return status


if __name__ == "__main__":
    sys.exit(main())
