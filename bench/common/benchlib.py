"""What the Python comparisons share with the C++ ones (rounds.h, lavfi_frames.h):
interleaved rounds reported from their median round, and inputs made with ffmpeg,
kept in the build folder so that only the first run pays for them."""
import os
import shutil
import statistics
import subprocess


def interleave(rounds, ours, theirs):
    """Runs both sides `rounds` times next to each other (the first side
    alternating); ours() and theirs() give rates, higher is faster. Returns the
    median round's rates and ratio (the lower middle round of an even count)
    and the range of the rounds' ratios."""
    a, b = [], []
    for r in range(rounds):
        if r % 2 == 0:
            a.append(ours())
            b.append(theirs())
        else:
            b.append(theirs())
            a.append(ours())
    return summarise(a, b)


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


def have_ffmpeg():
    return shutil.which("ffmpeg") is not None


def input_folder(bindir):
    """bench-inputs/ beside the build's bin/ (VANTOR_BENCH_INPUTS names another)."""
    return os.environ.get("VANTOR_BENCH_INPUTS") or os.path.join(os.path.abspath(bindir), "..", "bench-inputs")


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
