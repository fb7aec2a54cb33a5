"""What the Python comparisons share with the C++ ones (rounds.h, lavfi_frames.h):
interleaved rounds reported from their median round, and inputs made with ffmpeg,
kept in the build folder so that only the first run pays for them."""
import os
import re
import shutil
import statistics
import subprocess


def interleave_sides(rounds, sides):
    """Runs every side `rounds` times next to each other, the side that goes
    first moving on by one each round; each side() gives a rate, higher is
    faster. Returns the rates, rates[side][round]."""
    rates = [[] for _ in sides]
    for r in range(rounds):
        for k in range(len(sides)):
            s = (r + k) % len(sides)
            rates[s].append(sides[s]())
    return rates


def interleave(rounds, ours, theirs):
    """Runs both sides `rounds` times next to each other (the first side
    alternating); ours() and theirs() give rates, higher is faster. Returns the
    median round's rates and ratio (the lower middle round of an even count)
    and the range of the rounds' ratios."""
    a, b = interleave_sides(rounds, [ours, theirs])
    return summarise(a, b)


def median(values):
    """The middle value (the lower middle one of an even count)."""
    return sorted(values)[(len(values) - 1) // 2]


def summarise(ours, peer):
    order = sorted(range(len(ours)), key=lambda i: ours[i] / peer[i])
    m = order[(len(order) - 1) // 2]
    ratios = [ours[i] / peer[i] for i in order]
    return {"ours": ours[m], "peer": peer[m], "ratio": ours[m] / peer[m], "low": ratios[0], "high": ratios[-1],
            "rounds": len(order)}


def ratio_line(name, s):
    """The line scripts/bench gathers into its closing table."""
    print(f"RATIO {name} ours={s['ours']:.1f} peer={s['peer']:.1f} ratio={s['ratio']:.3f} "
          f"range={s['low']:.2f}-{s['high']:.2f} rounds={s['rounds']}", flush=True)


def quality_line(name, ours, peer, bytes_per_frame=None):
    """The line scripts/bench gathers into its table of the encoders' quality:
    each side's PSNR of Y, Cb and Cr in dB against one reference, at the same
    bytes, and (where the sizes are matched rather than fixed) each side's
    bytes per frame, (ours, peer)."""
    def three(v):
        return "/".join(f"{x:.2f}" for x in v)
    size = f" bytes={bytes_per_frame[0]:.0f}/{bytes_per_frame[1]:.0f}" if bytes_per_frame else ""
    print(f"QUALITY {name} ours={three(ours)} peer={three(peer)}{size}", flush=True)


def peer_ratios(what, peer, engine, interface, theirs):
    """The two lines of a codec's engine and interface against one peer, from
    their rates in the same rounds: "<what>/<peer>" and "<what>-interface/<peer>"."""
    ratio_line(f"{what}/{peer}", summarise(engine, theirs))
    ratio_line(f"{what}-interface/{peer}", summarise(interface, theirs))


def interface_ratios(what, peer, rates):
    """The three lines of a codec's comparison with its interface beside its
    engine, from rounds of (engine, interface, peer): the two against the peer,
    and "<what>-interface/engine", whose target is at least 1 / 1.1 (the
    interface costs no more than 10 % over the engine)."""
    engine, interface, theirs = rates
    peer_ratios(what, peer, engine, interface, theirs)
    ratio_line(f"{what}-interface/engine", summarise(interface, engine))


def ffmpeg_cpu(args):
    """ffmpeg's processor seconds (user and system, every thread) over its run,
    as its -benchmark counts them: from the start of its work, so that loading
    the program and its libraries, whose cost on a shared machine varies by
    more than a short run's work, is left out."""
    err = subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-benchmark", *args], check=True, capture_output=True,
                         text=True).stderr
    m = re.search(r"utime=([\d.]+)s stime=([\d.]+)s", err)
    return float(m.group(1)) + float(m.group(2))


def ffmpeg_per_frame(frames, make_args):
    """Processor seconds per frame of a steady ffmpeg run: make_args(loops)
    gives the arguments for a run over the input 1 + loops times; the run over
    it once is taken from the one over it four times, so that starting the
    program, probing and opening the files cancel."""
    once = ffmpeg_cpu(make_args(0))
    four = ffmpeg_cpu(make_args(3))
    return max(four - once, 1e-9) / (3 * frames)


def have_ffmpeg():
    return shutil.which("ffmpeg") is not None


def input_folder(bindir):
    """bench-inputs/ beside the build's bin/ (VANTOR_BENCH_INPUTS names another)."""
    return os.environ.get("VANTOR_BENCH_INPUTS") or os.path.join(os.path.abspath(bindir), "..", "bench-inputs")


# The inputs anyone can make with ffmpeg, by name: its own sources, and
# `noisy`, testsrc2 under its noise filter (the same in lavfi_frames.h).
LAVFI_FILTERS = {"noisy": ("testsrc2", "noise=alls=6:allf=t")}


def lavfi_source(name):
    """The lavfi source and the filters (empty: none) of the input `name`."""
    return LAVFI_FILTERS.get(name, (name, ""))


def lavfi_input(bindir, name, source, args):
    """The file `name` in the input folder, made by ffmpeg from the lavfi
    `source` with the output options `args` unless it is already there."""
    folder = input_folder(bindir)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        part = path + ".part"
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", source, *args, "-f", "rawvideo", "-y", part],
                       check=True, capture_output=True)
        os.replace(part, path)
    return path
