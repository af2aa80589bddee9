#!/usr/bin/env python3
"""tessaloom-run beside bgolly, whole process against whole process.

Each row runs the release tessaloom-run (its automatic choice of algorithm unless the row forces
one) and bgolly (each algorithm the row names), interleaved, several times; it prints the medians,
the ratio bgolly / ours (above 1: Tessaloom is faster; against bgolly's faster algorithm when a
row names two), both final populations and both peak resident sizes. Rows under a memory budget
give both programs the same budget. The soups are written by this script from a fixed seed.

  bench/versus_bgolly.py [--runs N] [--only SUBSTRING ...] [--runner PATH] [--timeout S] [--each]

Rows whose runs all last under a tenth of a second take at least 31 runs, so that their medians
settle.

With --each, every row also runs tessaloom-run with its automatic choice, with -a tiles and with
-a hashlife, and prints the three medians and the automatic choice's time over the faster forced
one (at most 1.25 is the aim).

The runner defaults to build-release/runner/tessaloom-run beside this script's folder.
"""

import argparse
import os
import random
import select
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# Rows whose slowest run is shorter than this many seconds take SHORT_RUNS runs at least.
SHORT_ROW = 0.1
SHORT_RUNS = 31
PATTERNS = "/usr/share/golly/Patterns"

GOSPER_GUN = (
    "x = 36, y = 9, rule = B3/S23\n"
    "24bo$22bobo$12b2o6b2o12b2o$11bo3bo4b2o12b2o$2o8bo5bo3b2o$2o8bo3bob2o4bobo$"
    "10bo5bo7bo$11bo3bo$12b2o!\n"
)
R_PENTOMINO = "x = 3, y = 3, rule = B3/S23\nb2o$2o$bo!\n"
GLIDER = "x = 3, y = 3, rule = B3/S23\nbo$2bo$3o!\n"


def soup_rle(side, percent, rule, seed, torus=False):
    """A side × side soup, each cell alive with the given chance, as RLE."""
    rng = random.Random(seed)
    chance = percent / 100.0
    lines = []
    for _ in range(side):
        row = "".join("o" if rng.random() < chance else "b" for _ in range(side))
        # Run-length encode the row.
        out, i = [], 0
        while i < len(row):
            j = i
            while j < len(row) and row[j] == row[i]:
                j += 1
            n = j - i
            out.append((str(n) if n > 1 else "") + row[i])
            i = j
        if out and out[-1].endswith("b"):
            out.pop()
        lines.append("".join(out))
    body = "$".join(lines) + "!"
    wrapped = "\n".join(body[k:k + 70] for k in range(0, len(body), 70))
    suffix = ":T%d,%d" % (side, side) if torus else ""
    return "x = %d, y = %d, rule = %s%s\n%s\n" % (side, side, rule, suffix, wrapped)


class Row:
    def __init__(self, name, pattern, generations, ours=(), bgolly=("QuickLife", "HashLife"),
                 memory=None, step=None):
        self.name = name
        self.pattern = pattern        # a path, or a callable writing one into a folder
        self.generations = generations
        self.ours = list(ours)        # extra tessaloom-run arguments, e.g. ["-a", "tiles"]
        self.bgolly = list(bgolly)    # bgolly algorithms; the faster one is compared
        self.memory = memory          # megabytes for both, or None
        self.step = step


def golly(path):
    return os.path.join(PATTERNS, path)


def rows():
    soups = []
    for rule, tag in (("B3/S23", "Life"), ("B36/S23", "HighLife"), ("B2-a/S12", "B2-a/S12")):
        soups.append(Row("1000² soup 30%% %s, 5000 gens" % tag,
                         ("soup", 1000, 30, rule, 1, False), 5000))
    for rule in ("B3678/S34678", "B2-a/S12", "B37/S2-i34q"):
        soups.append(Row("1000² soup 30%% %s, 500 gens" % rule,
                         ("soup", 1000, 30, rule, 2, False), 500))
    for rule in ("B3/S23", "B36/S23", "B3678/S34678"):
        soups.append(Row("1000² soup 50%% %s, 500 gens" % rule,
                         ("soup", 1000, 50, rule, 3, False), 500))
    return [
        Row("R-pentomino 10^6, tiles vs QuickLife", ("text", "rpent.rle", R_PENTOMINO), 10**6,
            ours=["-a", "tiles"], bgolly=["QuickLife"]),
        Row("R-pentomino 10^6", ("text", "rpent.rle", R_PENTOMINO), 10**6),
        Row("Gosper gun 10^5, tiles vs QuickLife", ("text", "gun.rle", GOSPER_GUN), 10**5,
            ours=["-a", "tiles"], bgolly=["QuickLife"]),
        Row("Gosper gun 10^5", ("text", "gun.rle", GOSPER_GUN), 10**5),
        *soups,
        Row("512² plane soup 30%, 2000 gens", ("soup", 512, 30, "B3/S23", 4, False), 2000),
        Row("1000² soup 30%, 2^14 gens", ("soup", 1000, 30, "B3/S23", 1, False), 2**14),
        Row("512² torus 50% B3/S23, 1000 gens", ("soup", 512, 50, "B3/S23", 5, True), 1000,
            bgolly=["QuickLife"]),
        Row("512² torus 50% many-class rule, 1000 gens",
            ("soup", 512, 50, "B2aei3r4kn5jnr6k/S2ai3k4iknqr5r6ai", 5, True), 1000,
            bgolly=["QuickLife"]),
        Row("jagged2 2^18", golly("HashLife/jagged2.mc"), 2**18, bgolly=["HashLife"]),
        Row("jagged2 2^20", golly("HashLife/jagged2.mc"), 2**20, bgolly=["HashLife"]),
        Row("jagged2 2^20, 256 MB", golly("HashLife/jagged2.mc"), 2**20, bgolly=["HashLife"],
            memory=256),
        Row("metapixel-galaxy 2^16", golly("HashLife/metapixel-galaxy.mc.gz"), 2**16,
            bgolly=["HashLife"]),
        Row("metapixel-galaxy 1000", golly("HashLife/metapixel-galaxy.mc.gz"), 1000,
            bgolly=["HashLife"]),
        Row("demonoid 2^18", golly("HashLife/demonoid-c512-hashlife-friendly.mc.gz"), 2**18,
            bgolly=["HashLife"]),
        Row("hexadecimal 2^18", golly("HashLife/hexadecimal.mc.gz"), 2**18, bgolly=["HashLife"]),
        Row("hexadecimal 2^18, 64 MB", golly("HashLife/hexadecimal.mc.gz"), 2**18,
            bgolly=["HashLife"], memory=64),
        Row("hexadecimal 2^18, 128 MB", golly("HashLife/hexadecimal.mc.gz"), 2**18,
            bgolly=["HashLife"], memory=128),
        Row("loafer-gun-p8388608 1000", golly("HashLife/loafer-gun-p8388608-linear.mc.gz"), 1000,
            bgolly=["HashLife"]),
        Row("Gosper gun 10^9", ("text", "gun.rle", GOSPER_GUN), 10**9, bgolly=["HashLife"]),
        Row("breeder 2^20", golly("Life/Breeders/breeder.lif"), 2**20, bgolly=["HashLife"]),
        Row("breeder 10^6", golly("Life/Breeders/breeder.lif"), 10**6, bgolly=["HashLife"]),
        Row("glider start-up (-g 0)", ("text", "glider.rle", GLIDER), 0),
    ]


def materialise(pattern, folder):
    if isinstance(pattern, str):
        return pattern
    if pattern[0] == "text":
        path = os.path.join(folder, pattern[1])
        if not os.path.exists(path):
            with open(path, "w") as f:
                f.write(pattern[2])
        return path
    _, side, percent, rule, seed, torus = pattern
    name = "soup-%d-%d-%s-%d%s.rle" % (side, percent, rule.replace("/", "_"), seed,
                                       "-torus" if torus else "")
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        with open(path, "w") as f:
            f.write(soup_rle(side, percent, rule, seed, torus))
    return path


def measure(argv, timeout):
    """One run: (seconds, stdout, peak MB, exit status), or None after the timeout."""
    # The peak is read by GNU time, whose own small process is what the child starts from; a
    # child forked from this interpreter would count the interpreter's pages too.
    peak_file = tempfile.NamedTemporaryFile(prefix="peak-", delete=False)
    peak_file.close()
    argv = ["/usr/bin/time", "-f", "%M", "-o", peak_file.name] + argv
    read_fd, write_fd = os.pipe()
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        os.close(read_fd)
        os.setpgrp()  # so that a timeout ends the program and GNU time together
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(write_fd, 1)
        os.dup2(devnull, 2)
        try:
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    os.close(write_fd)
    chunks = []
    deadline = start + timeout
    timed_out = False
    while True:
        left = deadline - time.perf_counter()
        if left <= 0:
            timed_out = True
            break
        ready, _, _ = select.select([read_fd], [], [], min(left, 1.0))
        if ready:
            data = os.read(read_fd, 65536)
            if not data:
                break
            chunks.append(data)
    if timed_out:
        os.killpg(pid, 9)
    _, status, _ = os.wait4(pid, 0)
    seconds = time.perf_counter() - start
    os.close(read_fd)
    with open(peak_file.name) as f:
        lines = f.read().split()
    os.unlink(peak_file.name)
    if timed_out:
        return None
    peak_kb = int(lines[-1]) if lines and lines[-1].isdigit() else 0
    return seconds, b"".join(chunks).decode(errors="replace"), peak_kb / 1024.0, status


def our_population(text):
    for line in reversed(text.splitlines()):
        parts = line.split()
        if len(parts) == 4 and parts[0] == "generation" and parts[2] == "population":
            return int(parts[3])
    return None


def bgolly_population(text):
    for line in reversed(text.splitlines()):
        if ":" in line and not line.startswith("-") and not line.startswith("This"):
            head, _, tail = line.partition(":")
            try:
                return int(tail.strip().replace(",", ""))
            except ValueError:
                continue
    return None


def median_of(results):
    return statistics.median(r[0] for r in results)


def print_each(row, runner, path, runs, timeout):
    """Our automatic choice beside each forced algorithm on one row, interleaved."""
    base = []
    skip = False
    for arg in row.ours:
        if skip:
            skip = False
        elif arg == "-a":
            skip = True
        else:
            base.append(arg)
    argv = [runner, "-q", "-g", str(row.generations)] + base
    if row.memory:
        argv += ["-m", str(row.memory)]
    variants = {"auto": argv + [path], "tiles": argv + ["-a", "tiles", path],
                "hashlife": argv + ["-a", "hashlife", path]}
    times = {name: [] for name in variants}
    failed = set()
    i = 0
    while i < runs:
        for name, v in variants.items():
            if name in failed:
                continue
            r = measure(v, timeout)
            if r is None:
                failed.add(name)
            else:
                times[name].append(r[0])
        slowest = max([t for v in times.values() for t in v] + [0])
        if i >= 2 and slowest > 10:
            break
        if i == runs - 1 and slowest < SHORT_ROW:
            runs = max(runs, SHORT_RUNS)
        i += 1
    med = {n: (statistics.median(t) if t and n not in failed else None) for n, t in times.items()}
    forced = [med[n] for n in ("tiles", "hashlife") if med[n] is not None]
    over = med["auto"] / min(forced) if forced and med["auto"] is not None else None
    cell = lambda n: "%.3f" % med[n] if med[n] is not None else ">%gs" % timeout
    print("    auto %s  tiles %s  hashlife %s  auto/best %s" % (
        cell("auto"), cell("tiles"), cell("hashlife"), "%.2f" % over if over else "-"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", nargs="*", default=[])
    parser.add_argument("--runner", default=os.path.join(HERE, "..", "build-release", "runner",
                                                         "tessaloom-run"))
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--each", action="store_true",
                        help="also time our automatic choice, -a tiles and -a hashlife")
    args = parser.parse_args()
    if not shutil.which("bgolly"):
        print("bgolly is not installed: nothing to compare with", file=sys.stderr)
        return 1
    runner = os.path.abspath(args.runner)
    folder = tempfile.mkdtemp(prefix="versus-bgolly-")
    chosen = [r for r in rows() if not args.only or any(s in r.name for s in args.only)]
    if args.list:
        for r in chosen:
            print(r.name)
        return 0
    head = ("%-44s %9s %9s %-9s %7s %12s %12s %8s %8s" %
            ("workload", "ours s", "bgolly s", "(algo)", "ratio", "pop ours", "pop bgolly",
             "RSS ours", "RSS bg"))
    print(head)
    print("-" * len(head))
    sys.stdout.flush()
    for row in chosen:
        path = materialise(row.pattern, folder)
        ours_argv = [runner, "-q", "-g", str(row.generations)] + row.ours
        if row.memory:
            ours_argv += ["-m", str(row.memory)]
        ours_argv.append(path)
        bgolly_argvs = {}
        for algo in row.bgolly:
            argv = ["bgolly", "-a", algo, "-m", str(row.generations)]
            argv += ["-M", str(row.memory if row.memory else 4000)]
            argv.append(path)
            bgolly_argvs[algo] = argv
        ours, theirs = [], {a: [] for a in row.bgolly}
        failed = {}
        runs = args.runs
        i = 0
        while i < runs:
            result = measure(ours_argv, args.timeout)
            if result is None:
                failed["ours"] = "timeout"
            else:
                ours.append(result)
            for algo, argv in bgolly_argvs.items():
                if algo in failed:
                    continue
                r = measure(argv, args.timeout)
                if r is None:
                    failed[algo] = "timeout"
                else:
                    theirs[algo].append(r)
            # Long rows: three runs are enough to take a median.
            slowest = max([x[0] for x in ours] + [x[0] for v in theirs.values() for x in v] + [0])
            if "ours" in failed or (i >= 2 and slowest > 10):
                break
            # Short rows: a run of a few milliseconds moves by a millisecond from one run to the
            # next, so they take enough runs for their medians to settle.
            if i == runs - 1 and slowest < SHORT_ROW:
                runs = max(runs, SHORT_RUNS)
            i += 1
        best_algo, best = None, None
        for algo, results in theirs.items():
            if algo in failed or not results:
                continue
            m = median_of(results)
            if best is None or m < best:
                best_algo, best = algo, m
        ours_s = median_of(ours) if ours and "ours" not in failed else None
        pop_ours = our_population(ours[-1][1]) if ours else None
        pop_theirs = bgolly_population(theirs[best_algo][-1][1]) if best_algo else None
        rss_ours = max(r[2] for r in ours) if ours else None
        rss_theirs = max(r[2] for r in theirs[best_algo]) if best_algo else None
        ratio = best / ours_s if best is not None and ours_s else None

        def fmt(x, form):
            return form % x if x is not None else "-"
        mark = "" if pop_ours == pop_theirs else "  POPULATIONS DIFFER"
        if "ours" in failed:
            mark += "  ours: timeout after %gs" % args.timeout
        elif ours and os.WIFEXITED(ours[-1][3]) and os.WEXITSTATUS(ours[-1][3]) != 0:
            # GNU time passes the program's own exit status on.
            mark += "  ours: exit status %d" % os.WEXITSTATUS(ours[-1][3])
        print("%-44s %9s %9s %-9s %7s %12s %12s %8s %8s%s" % (
            row.name, fmt(ours_s, "%.4f"), fmt(best, "%.4f"), best_algo or "-",
            fmt(ratio, "%.2f"), fmt(pop_ours, "%d"), fmt(pop_theirs, "%d"),
            fmt(rss_ours, "%.1f"), fmt(rss_theirs, "%.1f"), mark))
        if args.each:
            print_each(row, runner, path, runs, args.timeout)
        sys.stdout.flush()
    shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
