#!/usr/bin/python3
"""vastrel-trace on the real stacks of ../shared/eval, scored against their reference traces, as one table.

usage: bench_eval.py [HOST] [--before HOST] [--eval DIR] [--voxel-size X,Y,Z] [--no-peer] [--stability]
                     [--no-zoo] [--crossings FIRST-LAST]

For every stack of the evaluation directory (by default ../shared/eval beside the repository, or
one level further up) that has an SWC beside it:
- a stack whose README row gives a root (a hand-made gold): the road with the voxel size and
  --root there, scored by the directory's score_swc.py with --test-voxel-size; then the road with
  default options, scored as it is (4 px);
- any other (a peer tracer's trace, in pixels and plane indices): the road with default options,
  scored at 3 px with planes one pixel apart (--z-step 1 --dist 3).
With --stability every run is repeated with --threshold at half and at twice the threshold its
automatic run took (at least 2). The peer (peer_eval.py: the naive pipeline a user can assemble
from scikit-image) runs on each stack unless --no-peer, scored as the default-option run. Prints
one table: precision, recall, F1, arbor F1, trees, largest-tree recall, the threshold and the
seconds from reading the stack to the SWC written, and the seconds of each stage (read, threshold,
seeds, seed fit, tracing, connection and SWC). With --before every run is made by that host too,
its row under the first host's. The data never enter the project: they are read where they are.

Then the background zoo of tests/road/zoo_case.py (synthetic stacks of each kind of background,
empty and with known neurons, crossing neurons rooted), traced by the same hosts and runs: nodes,
trees, precision and recall against the known centre lines, whether the zoo's goal is met. Not a
test; it prints figures.

With --crossings the zoo's crossing pair is drawn again with each seed from FIRST to LAST (1 and 2
are the zoo's own) and judged as the zoo judges it, one line per seed and host, then how many met
the goal, rooted and not, and the rooted runs' mean share kept of their neuron and of the other.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "road"))
import zoo_case  # noqa: E402
# Scoring a peer tracer's trace: the reference is a machine trace in pixels and plane indices.
PEER_TRACE_SCORING = ["--z-step", "1", "--dist", "3"]
COLUMNS = [("precision", "P"), ("recall", "R"), ("f1", "F1"), ("arbor_f1", "arbor F1"), ("trees", "trees"),
           ("largest_tree_recall", "LT recall")]


def find_eval(given):
    if given:
        return given
    for up in ("..", os.path.join("..", "..")):
        d = os.path.normpath(os.path.join(ROOT, up, "shared", "eval"))
        if os.path.isdir(d):
            return d
    return None


def eval_stacks(d):
    """The names of the stacks of directory d that have an SWC beside them."""
    return sorted(f[:-4] for f in os.listdir(d) if f.endswith(".tif") and os.path.isfile(os.path.join(d, f[:-4] + ".swc")))


def roots_from_readme(path):
    """{stack name: "x,y,z"} from the README's table rows "| NAME.tif | ... | x, y, z | ... |"."""
    roots = {}
    for line in open(path, encoding="utf-8", errors="replace"):
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 4 or not cells[0].endswith(".tif"):
            continue
        for c in cells[1:]:
            parts = [p.strip() for p in c.split(",")]
            if len(parts) == 3 and all(re.fullmatch(r"-?\d+(\.\d+)?", p) for p in parts):
                roots[cells[0][:-4]] = ",".join(parts)
                break
    return roots


def fields(score):
    """{name: value} of the scorer's line."""
    f = score.split()
    return {f[i]: float(f[i + 1]) for i in range(0, len(f) - 1, 2) if re.fullmatch(r"[\d.]+", f[i + 1])}


def run(host, stack, gold, scorer, extra, score_extra):
    """One row: {field: value}, plus "threshold", "seconds" and "error" when the host failed."""
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "trace.swc")
        r = subprocess.run([host, stack, "-o", out, *extra], capture_output=True, text=True)
        if r.returncode != 0:
            return {"error": "exit %d: %s" % (r.returncode, " ".join(r.stderr.strip().splitlines()[-1:]))}
        score = subprocess.run([sys.executable, scorer, out, gold, *score_extra], capture_output=True, text=True)
        row = fields(score.stdout)
        if not row:
            row["error"] = "scorer: " + " ".join((score.stderr.strip() or score.stdout.strip()).splitlines()[-1:])
        row["threshold"], row["seconds"], row["stages"] = zoo_case.host_report(r.stderr)
        return row


def run_peer(stack, gold, scorer, score_extra):
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "peer.swc")
        r = subprocess.run([sys.executable, os.path.join(HERE, "peer_eval.py"), stack, out], capture_output=True, text=True)
        m = re.match(r"([\d.]+) s", r.stdout)
        if r.returncode != 0 or m is None:
            return {"error": "peer failed: %s" % " ".join(r.stderr.strip().splitlines()[-1:])}
        score = subprocess.run([sys.executable, scorer, out, gold, *score_extra], capture_output=True, text=True)
        row = fields(score.stdout)
        row["seconds"] = float(m.group(1))
        return row


def cell(row, key):
    v = row.get(key)
    if v is None:
        return "-"
    if key in ("trees", "threshold"):
        return "%d" % v
    if key == "seconds":
        return "%.2f" % v
    if key == "stages":
        return zoo_case.stage_cell(v)
    return "%.3f" % v


def real_stacks(a, d, hosts):
    """The table of the real stacks of directory d."""
    scorer = os.path.join(d, "score_swc.py")
    roots = roots_from_readme(os.path.join(d, "README.md"))
    print("data %s" % d)
    header = ["stack", "run"] + [name for _, name in COLUMNS] + ["threshold", "s", "stages (s)"]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    errors = []

    def show(name, what, row):
        print("| " + " | ".join([name, what] + [cell(row, k) for k, _ in COLUMNS] +
                                [cell(row, "threshold"), cell(row, "seconds"), cell(row, "stages")]) + " |",
              flush=True)
        if "error" in row:
            errors.append("%s, %s: %s" % (name, what, row["error"]))

    for name in eval_stacks(d):
        stack, gold = os.path.join(d, name + ".tif"), os.path.join(d, name + ".swc")
        runs = []
        if name in roots:
            runs.append(("rooted", ["--voxel-size", a.voxel_size, "--root", roots[name]],
                         ["--test-voxel-size", a.voxel_size]))
            runs.append(("default", [], []))
        else:
            runs.append(("default", [], PEER_TRACE_SCORING))
        for what, extra, score_extra in runs:
            autos = []
            for suffix, host in hosts:
                row = run(host, stack, gold, scorer, extra, score_extra)
                show(name, what + suffix, row)
                autos.append(row.get("threshold"))
            for label, factor in (("half", 0.5), ("twice", 2.0)) if a.stability else ():
                for (suffix, host), auto in zip(hosts, autos):
                    if auto is not None:
                        t = zoo_case.scaled_threshold(auto, factor)
                        show(name, "%s, --threshold %d (%s)%s" % (what, t, label, suffix),
                             run(host, stack, gold, scorer, extra + ["--threshold", str(t)], score_extra))
        if not a.no_peer:
            show(name, "peer (scikit-image)", run_peer(stack, gold, scorer, runs[-1][2]))
    for e in errors:
        print(e)


def zoo_table(a, hosts):
    """The table of the background zoo, each run of every host in turn."""
    print("background zoo (tests/road/zoo_case.py): precision and recall at %g px against the true centre "
          "lines; a --root run shows the rooted neuron's share kept and the other's" % zoo_case.tc.TOL)
    header = ["stack", "run", "nodes", "trees", "P", "R", "threshold", "s", "stages (s)", "goal"]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    factors = (0.5, 2.0) if a.stability else ()
    with tempfile.TemporaryDirectory() as work:
        for name in zoo_case.names():
            stack = zoo_case.build(name)
            done = [(suffix, zoo_case.score_stack(host, stack, work, factors)) for suffix, host in hosts]
            for k in range(max(len(runs) for _, runs in done)):
                for suffix, runs in done:
                    if k < len(runs):
                        r = runs[k]
                        c = zoo_case.cells(r)
                        print("| " + " | ".join([name, (r.label or "default") + suffix] + c[:6] +
                                                [zoo_case.stage_cell(r.stages), c[6]]) + " |", flush=True)


def crossing_census(a, hosts):
    """The crossing pair drawn with every seed of --crossings, default and rooted, by each host."""
    first, last = (int(v) for v in a.crossings.split("-"))
    print("crossing pairs drawn with seeds %d to %d (tests/road/zoo_case.py crossing_pair): trees, precision and "
          "recall of the default run; the rooted run's share kept of its neuron and of the other" % (first, last))
    header = ["pair", "host", "trees", "P", "R", "goal", "kept", "other", "goal (rooted)"]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    tally = {suffix: [0, 0, [], []] for suffix, _ in hosts}
    with tempfile.TemporaryDirectory() as work:
        for seed in range(first, last + 1):
            stack = zoo_case.build("crossing%d" % seed)
            for suffix, host in hosts:
                cells = [stack.name, (suffix.strip(" ()") or "host")]
                for r in zoo_case.score_stack(host, stack, work):
                    t = tally[suffix]
                    if r.f is None:
                        cells += ["-"] * (3 if not r.label else 2) + ["; ".join(r.miss)]
                    elif r.label:
                        t[1] += not r.miss
                        t[2].append(r.f["keep"])
                        t[3].append(r.f["other"])
                        cells += ["%.3f" % r.f["keep"], "%.3f" % r.f["other"], "met" if not r.miss else "missed"]
                    else:
                        t[0] += not r.miss
                        cells += ["%d" % r.f["trees"], zoo_case.number(r.f["precision"], "%.3f"),
                                  "%.3f" % r.f["recall"], "met" if not r.miss else "missed"]
                print("| " + " | ".join(cells) + " |", flush=True)
    n = last - first + 1
    for suffix, host in hosts:
        met, rooted, kept, other = tally[suffix]
        mean = lambda v: sum(v) / len(v) if v else float("nan")
        print("%s: goal met by %d of %d default runs and %d of %d rooted; rooted runs keep %.3f of their neuron "
              "and %.3f of the other on average" % (host, met, n, rooted, n, mean(kept), mean(other)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("host", nargs="?", default=os.path.join(ROOT, "build/release/tools/trace/vastrel-trace"))
    ap.add_argument("--before", metavar="HOST", help="an earlier host, run beside the first")
    ap.add_argument("--eval", default=None)
    ap.add_argument("--voxel-size", default="0.3297,0.3297,1.0", help="the voxel size of the stacks with a root")
    ap.add_argument("--no-peer", action="store_true", help="do not run the scikit-image peer")
    ap.add_argument("--stability", action="store_true",
                    help="also run with --threshold at half and twice the automatic threshold")
    ap.add_argument("--no-zoo", action="store_true", help="do not trace the background zoo")
    ap.add_argument("--crossings", metavar="FIRST-LAST",
                    help="also the zoo's crossing pair drawn with each of these seeds (e.g. 1-24)")
    a = ap.parse_args()
    hosts = [("", a.host)] + ([(" (before)", a.before)] if a.before else [])
    print("host %s%s" % (a.host, ", before: %s" % a.before if a.before else ""))
    d = find_eval(a.eval)
    if d is None or not os.path.isfile(os.path.join(d, "README.md")):
        print("no evaluation data found (give --eval DIR): no real stacks measured")
    else:
        real_stacks(a, d, hosts)
    if not a.no_zoo:
        zoo_table(a, hosts)
    if a.crossings:
        if not re.fullmatch(r"\d+-\d+", a.crossings):
            ap.error("--crossings takes FIRST-LAST, e.g. 1-24")
        crossing_census(a, hosts)
    return 0


if __name__ == "__main__":
    sys.exit(main())
