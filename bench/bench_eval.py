#!/usr/bin/python3
"""vastrel-trace on the real stacks of ../shared/eval, scored against their gold reconstructions.

usage: bench_eval.py [HOST] [--eval DIR] [--voxel-size X,Y,Z] [--no-peer]

For every stack of the evaluation directory (by default ../shared/eval beside the repository, or
one level further up), when it is present: the road with the voxel size and --root at the root
that the directory's README gives for the stack, scored by its score_swc.py with
--test-voxel-size; then the road with default options, scored as it is. Prints the scorer's line
and the seconds of each stage of each run. Then, side by side, the peer (peer_eval.py: the naive pipeline a user can
assemble from scikit-image) on the same stack, scored as the default-option run, with the ratios
of the tracer's arbor F1, largest-tree recall and seconds (from reading the stack to the SWC
written) to the peer's. The data never enter the
project: they are read where they are. Not a test; it prints figures.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
STAGES = ["stack read", "threshold", "seeds found", "seeds kept", "chains traced", "connections kept",
          "nodes written"]


def find_eval(given):
    if given:
        return given
    for up in ("..", os.path.join("..", "..")):
        d = os.path.normpath(os.path.join(ROOT, up, "shared", "eval"))
        if os.path.isdir(d):
            return d
    return None


def eval_stacks(d):
    """The names of the stacks of directory d that have a gold SWC beside them."""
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


def stage_times(stderr):
    """Seconds of each stage line, and the trees line."""
    times, trees = {}, ""
    for line in stderr.splitlines():
        m = re.match(r"([a-z ]+): .*\(([\d.]+) s", line)
        if m and m.group(1) in STAGES:
            times[m.group(1)] = float(m.group(2))
        if line.startswith("trees written:"):
            trees = line.strip()
    return times, trees


def run(host, stack, gold, scorer, extra, score_extra):
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "trace.swc")
        r = subprocess.run([host, stack, "-o", out, *extra], capture_output=True, text=True)
        if r.returncode != 0:
            return "exit %d: %s" % (r.returncode, r.stderr.strip().splitlines()[-1:]), {}, ""
        score = subprocess.run([sys.executable, scorer, out, gold, *score_extra], capture_output=True, text=True)
        times, trees = stage_times(r.stderr)
        return score.stdout.strip() or score.stderr.strip(), times, trees


def fields(score):
    """{name: value} of the scorer's line."""
    f = score.split()
    return {f[i]: float(f[i + 1]) for i in range(0, len(f) - 1, 2) if re.fullmatch(r"[\d.]+", f[i + 1])}


def run_peer(stack, gold, scorer):
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "peer.swc")
        r = subprocess.run([sys.executable, os.path.join(HERE, "peer_eval.py"), stack, out], capture_output=True, text=True)
        m = re.match(r"([\d.]+) s", r.stdout)
        if r.returncode != 0 or m is None:
            return "peer failed: %s" % r.stderr.strip().splitlines()[-1:], 0.0
        score = subprocess.run([sys.executable, scorer, out, gold], capture_output=True, text=True)
        return score.stdout.strip() or score.stderr.strip(), float(m.group(1))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("host", nargs="?", default=os.path.join(ROOT, "build/release/tools/trace/vastrel-trace"))
    ap.add_argument("--eval", default=None)
    ap.add_argument("--voxel-size", default="0.3297,0.3297,1.0")
    ap.add_argument("--no-peer", action="store_true", help="do not run the scikit-image peer")
    a = ap.parse_args()
    d = find_eval(a.eval)
    if d is None or not os.path.isfile(os.path.join(d, "README.md")):
        print("no evaluation data found (give --eval DIR): nothing to measure")
        return 0
    scorer = os.path.join(d, "score_swc.py")
    roots = roots_from_readme(os.path.join(d, "README.md"))
    stacks = eval_stacks(d)
    print("host %s, data %s" % (a.host, d))
    for name in stacks:
        stack, gold = os.path.join(d, name + ".tif"), os.path.join(d, name + ".swc")
        runs = []
        if name in roots:
            runs.append(("--voxel-size %s --root %s" % (a.voxel_size, roots[name]),
                         ["--voxel-size", a.voxel_size, "--root", roots[name]], ["--test-voxel-size", a.voxel_size]))
        runs.append(("default options", [], []))
        mine = ("", 0.0)
        for what, extra, score_extra in runs:
            score, times, trees = run(a.host, stack, gold, scorer, extra, score_extra)
            mine = (score, times.get("nodes written", 0.0))
            print("%s, %s:\n  %s" % (name, what, score))
            if trees:
                print("  " + trees)
            if times:
                print("  " + ", ".join("%s %.2f s" % (s, times[s]) for s in STAGES if s in times and s != "nodes written") +
                      "; in all %.2f s" % times.get("nodes written", 0.0))
        if a.no_peer:
            continue
        peer, seconds = run_peer(stack, gold, scorer)
        print("%s, peer (scikit-image: box mean, triangle threshold, skeletonize_3d), %.2f s:\n  %s" %
              (name, seconds, peer))
        ours, theirs = fields(mine[0]), fields(peer)
        if seconds > 0 and all(k in ours and k in theirs and theirs[k] > 0 for k in ("arbor_f1", "largest_tree_recall")):
            print("  default options against the peer: arbor F1 x%.2f, largest-tree recall x%.2f, seconds x%.2f "
                  "(read to SWC written)" % (ours["arbor_f1"] / theirs["arbor_f1"],
                                           ours["largest_tree_recall"] / theirs["largest_tree_recall"], mine[1] / seconds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
