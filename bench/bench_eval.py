#!/usr/bin/python3
"""vastrel-trace on the real stacks of ../shared/eval, scored against their gold reconstructions.

usage: bench_eval.py [HOST] [--eval DIR] [--voxel-size X,Y,Z]

For every stack of the evaluation directory (by default ../shared/eval beside the repository, or
one level further up), when it is present: the road with the voxel size and --root at the root
that the directory's README gives for the stack, scored by its score_swc.py with
--test-voxel-size; then the road with default options, scored as it is. Prints the scorer's line
and the seconds of each stage of each run. The data never enter the project: they are read where
they are. Not a test; it prints figures.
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("host", nargs="?", default=os.path.join(ROOT, "build/release/tools/trace/vastrel-trace"))
    ap.add_argument("--eval", default=None)
    ap.add_argument("--voxel-size", default="0.3297,0.3297,1.0")
    a = ap.parse_args()
    d = find_eval(a.eval)
    if d is None or not os.path.isfile(os.path.join(d, "README.md")):
        print("no evaluation data found (give --eval DIR): nothing to measure")
        return 0
    scorer = os.path.join(d, "score_swc.py")
    roots = roots_from_readme(os.path.join(d, "README.md"))
    stacks = sorted(f[:-4] for f in os.listdir(d) if f.endswith(".tif") and os.path.isfile(os.path.join(d, f[:-4] + ".swc")))
    print("host %s, data %s" % (a.host, d))
    for name in stacks:
        stack, gold = os.path.join(d, name + ".tif"), os.path.join(d, name + ".swc")
        runs = []
        if name in roots:
            runs.append(("--voxel-size %s --root %s" % (a.voxel_size, roots[name]),
                         ["--voxel-size", a.voxel_size, "--root", roots[name]], ["--test-voxel-size", a.voxel_size]))
        runs.append(("default options", [], []))
        for what, extra, score_extra in runs:
            score, times, trees = run(a.host, stack, gold, scorer, extra, score_extra)
            print("%s, %s:\n  %s" % (name, what, score))
            if trees:
                print("  " + trees)
            if times:
                print("  " + ", ".join("%s %.2f s" % (s, times[s]) for s in STAGES if s in times and s != "nodes written") +
                      "; in all %.2f s" % times.get("nodes written", 0.0))
    return 0


if __name__ == "__main__":
    sys.exit(main())
