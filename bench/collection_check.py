#!/usr/bin/env python3
"""tessaloom-run's cells beside bgolly's on every file of bgolly's pattern collection.

For every pattern file under /usr/share/golly/Patterns that tessaloom-run opens, at each of the
generations (0, 1000 and 65536 unless told), it runs tessaloom-run with its automatic choice of
algorithm and with each forced algorithm that accepts the file, and bgolly (HashLife, or QuickLife
where HashLife refuses the rule), and compares the live cells themselves at their absolute
places. It prints one line per difference, with both populations and a cell that one side has and
the other has not, and a summary at the end.

  bench/collection_check.py [--runner PATH] [--only SUBSTRING ...] [--generations G ...]
                            [--algorithms auto hashlife tiles] [--jobs N] [--timeout S]
                            [--verbose]

Both programs write macrocell files, which this script reads into one table of shared nodes: the
same cells at the same places make the same root, so even patterns of billions of cells compare
in the time their files take to read (bgolly's RLE would not do: it starts every pattern at 0,0).
Files tessaloom-run refuses (its refusal exit status) are counted as refused. Rules bgolly does
not run as Tessaloom does (birth at zero on the infinite plane, which bgolly emulates by
inverting every other generation) are counted as skipped, and so are rules bgolly refuses. A run
that passes the timeout is reported and is never counted as agreement; the exit status is 0 only
when every comparison agreed.

The runner defaults to build-release/runner/tessaloom-run beside this script's folder. bgolly
comes from Debian's golly package; without it the script says so, skips and exits 0.
"""

import argparse
import concurrent.futures
import gzip
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PATTERNS = "/usr/share/golly/Patterns"
EXIT_REFUSED = 1
# Files that are plainly not patterns: scripts and archives of scripts.
NOT_PATTERNS = (".lua", ".py", ".pl", ".zip", ".txt", ".html", ".png")


class Timeout(Exception):
    pass


def run(argv, timeout, cwd):
    """(exit status, stdout, stderr); raises Timeout, after ending the whole process group."""
    # The programs do not inherit the worker's memory bound.
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd,
                            start_new_session=True, preexec_fn=unlimited)
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        raise Timeout()
    return proc.returncode, out.decode(errors="replace"), err.decode(errors="replace")


# ---------------------------------------------------------------------------------------------
# Both programs write macrocell files, read here into one table of shared nodes, so that two
# patterns hold the same cells at the same places exactly when their roots are the same node,
# however many cells they have. A leaf is a tuple of eight row masks (bit i: column i); an
# internal node is (level, nw, ne, sw, se); node 0 is empty at every level.


class Nodes:
    def __init__(self):
        self.ids = {}
        self.keys = [None]
        self.counts = {0: 0}

    def make(self, key):
        if key[0] == 3:
            if not any(key[1]):
                return 0
        elif not any(key[1:]):
            return 0
        found = self.ids.get(key)
        if found is None:
            found = len(self.keys)
            self.ids[key] = found
            self.keys.append(key)
        return found

    def leaf(self, rows):
        return self.make((3, tuple(rows)))

    def children(self, node):
        key = self.keys[node]
        return key[1:] if node else (0, 0, 0, 0)

    def rows(self, node):
        return self.keys[node][1] if node else (0,) * 8

    def population(self, node):
        # Iterative, children before parents, since deep trees would pass Python's recursion limit.
        stack = [node]
        while stack:
            n = stack[-1]
            if n in self.counts:
                stack.pop()
                continue
            key = self.keys[n]
            if key[0] == 3:
                self.counts[n] = sum(bin(r).count("1") for r in key[1])
                stack.pop()
                continue
            missing = [c for c in key[1:] if c not in self.counts]
            if missing:
                stack.extend(missing)
            else:
                self.counts[n] = sum(self.counts[c] for c in key[1:])
                stack.pop()
        return self.counts[node]

    def grow(self, node, level):
        """The node of one level more with the same centre (and so the same cells at the same places)."""
        if level == 3:
            r = self.rows(node)
            nw = [0] * 4 + [(r[i] & 0x0F) << 4 for i in range(4)]
            ne = [0] * 4 + [r[i] >> 4 for i in range(4)]
            sw = [(r[4 + i] & 0x0F) << 4 for i in range(4)] + [0] * 4
            se = [r[4 + i] >> 4 for i in range(4)] + [0] * 4
            return self.make((4, self.leaf(nw), self.leaf(ne), self.leaf(sw), self.leaf(se)))
        nw, ne, sw, se = self.children(node)
        return self.make((level + 1, self.make((level, 0, 0, 0, nw)), self.make((level, 0, 0, ne, 0)),
                          self.make((level, 0, sw, 0, 0)), self.make((level, se, 0, 0, 0))))


def read_macrocell(path, nodes):
    """(rule, root, level) of a two-state macrocell file, its nodes put into nodes.

    A root of level L spans x from -2^(L-1) and y from -2^(L-1) + 1, where both programs put it.
    """
    opener = gzip.open if path.endswith(".gz") else open
    rule = None
    local = [(0, 0)]  # the file's node numbers (1-based): (shared node, level)
    with opener(path, "rt", encoding="latin-1") as f:
        for line in f:
            c = line[:1]
            if c == "#":
                if line.startswith("#R"):
                    rule = line[2:].strip()
                continue
            if c in (".", "*", "$"):
                rows = [0] * 8
                for y, row in enumerate(line.strip().split("$")[:8]):
                    mask = 0
                    for x, ch in enumerate(row):
                        if ch == "*":
                            mask |= 1 << x
                    rows[y] = mask
                local.append((nodes.leaf(rows), 3))
            elif c.isdigit():
                parts = line.split()
                if len(parts) < 5:
                    continue
                level = int(parts[0])
                if level < 4:
                    raise ValueError("a level-%d node: only two-state files are read here" % level)
                kids = tuple(local[int(p)][0] for p in parts[1:5])
                local.append((nodes.make((level,) + kids), level))
    if len(local) == 1:
        return rule, 0, 3
    root, level = local[-1]
    return rule, root, level


def same_level(nodes, a, la, b, lb):
    while la < lb:
        a, la = nodes.grow(a, la), la + 1
    while lb < la:
        b, lb = nodes.grow(b, lb), lb + 1
    return a, b, la


def first_difference(nodes, a, b, level):
    """A cell that one root has and the other has not, the first in quadrant order: (x, y, side)."""
    half = 1 << (level - 1)
    stack = [(a, b, level, -half, -half + 1)]
    while stack:
        a, b, level, x, y = stack.pop()
        if a == b:
            continue
        if level == 3:
            ra, rb = nodes.rows(a), nodes.rows(b)
            for r in range(8):
                d = ra[r] ^ rb[r]
                if d:
                    i = (d & -d).bit_length() - 1
                    return x + i, y + r, "ours" if ra[r] >> i & 1 else "bgolly"
            continue
        q = 1 << (level - 1)
        ca, cb = nodes.children(a), nodes.children(b)
        for k in (3, 2, 1, 0):  # popped nw first
            stack.append((ca[k], cb[k], level - 1, x + q * (k & 1), y + q * (k >> 1)))
    return None


# ---------------------------------------------------------------------------------------------

def b0_on_plane(rule):
    """Birth at zero on the infinite plane: bgolly emulates it, Tessaloom does not."""
    if not rule:
        return False
    if ":" in rule:
        return False
    r = rule.upper()
    m = re.match(r"B(\d*)/S(\d*)$", r)
    if m:
        return "0" in m.group(1)
    m = re.match(r"(\d*)/(\d*)$", r)  # S/B
    if m:
        return "0" in m.group(2)
    return False


def check_file(task):
    """Every generation and algorithm of one file; returns a dict of findings."""
    path, args = task
    rel = os.path.relpath(path, args.patterns)
    result = {"file": rel, "lines": [], "refused": False, "skipped": None, "compared": 0,
              "agreeing": 0, "differing": 0, "timeouts": 0, "failures": 0}
    folder = tempfile.mkdtemp(prefix="collection-check-")
    try:
        _check_file(path, rel, args, folder, result)
    except MemoryError:
        result["lines"].append("%s: too large to compare within %d MB" % (rel, args.python_mb))
        result["failures"] += 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return result


def ours_run(args, algo, g, path, folder, nodes):
    """(status, root, level, rule, message) of one tessaloom-run run."""
    out = os.path.join(folder, "ours-%s-%d.mc" % (algo, g))
    argv = [args.runner, "-q", "-g", str(g)]
    if algo != "auto":
        argv += ["-a", algo]
    status, stdout, stderr = run(argv + ["-o", out, path], args.timeout, folder)
    if status != 0:
        return status, None, None, None, (stderr.strip().splitlines() or [""])[-1]
    rule, root, level = read_macrocell(out, nodes)
    os.unlink(out)
    return status, root, level, rule, ""


def theirs_run(args, g, path, folder, algos, nodes):
    """(algorithm, root, level) of bgolly, or raises RuntimeError with its message."""
    message = ""
    timed_out = False
    for algo in algos:
        out = os.path.join(folder, "bgolly-%s-%d.mc" % (algo, g))
        argv = ["bgolly", "-q", "-q", "-a", algo, "-m", str(g), "-o", out, path]
        if args.memory:
            argv[1:1] = ["-M", str(args.memory)]
        try:
            status, stdout, stderr = run(argv, args.timeout, folder)
        except Timeout:
            # HashLife is slow on some chaotic patterns where QuickLife is not.
            timed_out = True
            continue
        if status == 0 and os.path.exists(out):
            _, root, level = read_macrocell(out, nodes)
            os.unlink(out)
            return algo, root, level
        message = (stderr.strip() or stdout.strip()).replace("\n", " ")[:160]
    if timed_out:
        raise Timeout()
    raise RuntimeError(message)


def _check_file(path, rel, args, folder, result):
    lines = result["lines"]
    nodes = Nodes()
    # Whether we open the file at all, and under which rule.
    try:
        status, root0, level0, rule, message = ours_run(args, "auto", 0, path, folder, nodes)
    except Timeout:
        lines.append("%s: TIMEOUT reading the file (ours)" % rel)
        result["timeouts"] += 1
        return
    if status == EXIT_REFUSED:
        result["refused"] = True
        if args.verbose:
            lines.append("%s: refused: %s" % (rel, message))
        return
    if status != 0:
        lines.append("%s: ours failed at generation 0 (exit %d): %s" % (rel, status, message))
        result["failures"] += 1
        return
    if b0_on_plane(rule):
        result["skipped"] = "birth at zero on the plane (%s)" % rule
        if args.verbose:
            lines.append("%s: skipped: %s" % (rel, result["skipped"]))
        return
    bgolly_algos = ["HashLife", "QuickLife"]
    slow = set()  # who passed the timeout at an earlier generation: later ones would too
    for g in sorted(args.generations):
        if g != 0 or "auto" not in args.algorithms:
            nodes = Nodes()
        if "bgolly" in slow:
            lines.append("%s: gen %d: TIMEOUT (bgolly, at an earlier generation)" % (rel, g))
            result["timeouts"] += 1
            continue
        try:
            algo_b, theirs, level_b = theirs_run(args, g, path, folder, bgolly_algos, nodes)
            if algo_b == "QuickLife":
                bgolly_algos = [algo_b]
        except Timeout:
            lines.append("%s: gen %d: TIMEOUT (bgolly)" % (rel, g))
            result["timeouts"] += 1
            slow.add("bgolly")
            continue
        except RuntimeError as e:
            result["skipped"] = "bgolly cannot run it: %s" % e
            if result["compared"]:
                lines.append("%s: gen %d: bgolly failed: %s" % (rel, g, e))
                result["failures"] += 1
            elif args.verbose:
                lines.append("%s: skipped: %s" % (rel, result["skipped"]))
            return
        for algo in args.algorithms:
            if algo in slow:
                lines.append("%s: gen %d: %s: TIMEOUT (ours, at an earlier generation)" % (
                    rel, g, algo))
                result["timeouts"] += 1
                continue
            try:
                if g == 0 and algo == "auto":
                    status, ours, level_o, message = 0, root0, level0, ""
                else:
                    status, ours, level_o, _, message = ours_run(args, algo, g, path, folder,
                                                                 nodes)
            except Timeout:
                lines.append("%s: gen %d: %s: TIMEOUT (ours)" % (rel, g, algo))
                result["timeouts"] += 1
                slow.add(algo)
                continue
            if status in (EXIT_REFUSED, 2) and algo != "auto":
                # This algorithm does not take this file.
                if args.verbose:
                    lines.append("%s: gen %d: %s does not take it: %s" % (rel, g, algo, message))
                continue
            if status != 0:
                lines.append("%s: gen %d: %s: ours failed (exit %d): %s" % (
                    rel, g, algo, status, message))
                result["failures"] += 1
                continue
            result["compared"] += 1
            a, b, level = same_level(nodes, ours, level_o, theirs, level_b)
            if a == b:
                result["agreeing"] += 1
                continue
            result["differing"] += 1
            x, y, side = first_difference(nodes, a, b, level)
            lines.append("DIFFERENCE %s: gen %d: %s (bgolly %s): population ours %d bgolly %d; "
                         "first difference: cell %d,%d only in %s" % (
                             rel, g, algo, algo_b, nodes.population(a), nodes.population(b),
                             x, y, side))


def limit_memory(megabytes):
    """Bounds this worker's own memory, so that a vast pattern fails here instead of the machine."""
    resource.setrlimit(resource.RLIMIT_AS, (megabytes << 20, resource.RLIM_INFINITY))


def unlimited():
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))


def pattern_files(folder, only):
    found = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            if name.lower().endswith(NOT_PATTERNS):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, folder)
            if only and not any(s in rel for s in only):
                continue
            found.append(path)
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runner", default=os.path.join(HERE, "..", "build-release", "runner",
                                                         "tessaloom-run"))
    parser.add_argument("--only", nargs="*", default=[], help="files whose path holds one of these")
    parser.add_argument("--generations", nargs="*", type=int, default=[0, 1000, 65536])
    parser.add_argument("--algorithms", nargs="*", default=["auto", "hashlife", "tiles"],
                        help="ours: auto (its own choice), hashlife, tiles")
    parser.add_argument("--jobs", type=int, default=4, help="files at once, at most 4")
    parser.add_argument("--timeout", type=float, default=60, help="seconds a run")
    parser.add_argument("--memory", type=int, default=0, help="bgolly's -M in MB (0: its own)")
    parser.add_argument("--python-mb", type=int, default=2048,
                        help="memory for each worker's own reading of the outputs")
    parser.add_argument("--patterns", default=PATTERNS)
    parser.add_argument("--verbose", action="store_true",
                        help="also say why each file was refused or skipped")
    args = parser.parse_args()
    if not shutil.which("bgolly"):
        print("bgolly is not installed: nothing to compare with; skipped", file=sys.stderr)
        return 0
    if not os.path.isdir(args.patterns):
        print("no pattern collection at %s; skipped" % args.patterns, file=sys.stderr)
        return 0
    args.runner = os.path.abspath(args.runner)
    if not os.access(args.runner, os.X_OK):
        print("no runner at %s (build it first)" % args.runner, file=sys.stderr)
        return 2
    args.jobs = max(1, min(args.jobs, 4))
    files = pattern_files(args.patterns, args.only)
    start = time.perf_counter()
    totals = {"files": 0, "compared": 0, "agreeing": 0, "refused": 0, "skipped": 0,
              "differing": 0, "timeouts": 0, "failures": 0}
    differing_files = 0
    with concurrent.futures.ProcessPoolExecutor(
            max_workers=args.jobs, initializer=limit_memory, initargs=(args.python_mb,)) as pool:
        for r in pool.map(check_file, [(f, args) for f in files]):
            for line in r["lines"]:
                print(line)
            sys.stdout.flush()
            if r["refused"]:
                totals["refused"] += 1
                continue
            if r["skipped"] and not r["compared"]:
                totals["skipped"] += 1
                continue
            totals["files"] += 1
            for k in ("compared", "agreeing", "differing", "timeouts", "failures"):
                totals[k] += r[k]
            if r["differing"]:
                differing_files += 1
    seconds = time.perf_counter() - start
    print("files compared %d (of %d), refused %d, skipped %d, differing files %d" % (
        totals["files"], len(files), totals["refused"], totals["skipped"], differing_files))
    print("runs compared %d, agreeing %d, differing %d, timeouts %d, failures %d; "
          "generations %s; algorithms %s; %.0f s" % (
              totals["compared"], totals["agreeing"], totals["differing"], totals["timeouts"],
              totals["failures"], " ".join(map(str, args.generations)),
              " ".join(args.algorithms), seconds))
    return 1 if totals["differing"] or totals["timeouts"] or totals["failures"] else 0


if __name__ == "__main__":
    sys.exit(main())
