#!/usr/bin/env bash
# Replays every fuzz target over its corpus with the full 2000 mutation rounds, once, and reports
# each target's inputs and failures. Not a test: CI replays fewer rounds of some targets (the
# counts in tests/fuzz/CMakeLists.txt) so that every machine runs the same inputs in its time; this
# run covers the rest. It has no time budget; an input that runs past the hang limit (60 s) fails.
# Ends with status 1 when any input failed or a replay did not finish; failing inputs are kept as
# <work-dir>/<target>/<target>-failure-<input>.bin.
#
#   bench/fuzz_full_replay.sh [fuzz_replay [work-dir [jobs]]]
#
# The defaults are the release build's build/release/tests/fuzz/fuzz_replay (`cmake --build
# --preset release --target fuzz_full_replay` builds it and runs this), build/release/fuzz-full-replay
# and 4 jobs.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
replay=${1:-$root/build/release/tests/fuzz/fuzz_replay}
work=${2:-$root/build/release/fuzz-full-replay}
jobs=${3:-4}
rounds=2000
hang=60
if [ ! -x "$replay" ]; then
  echo "fuzz_full_replay: no replay program at $replay" >&2
  exit 2
fi
replay=$(realpath "$replay")
work=$(realpath -m "$work")
rm -rf "$work"
mkdir -p "$work"
corpus=$root/tests/fuzz/corpus
export replay work rounds hang corpus
one() {
  local target=$1
  mkdir -p "$work/$target"
  cd "$work/$target" || return
  "$replay" "$target" "$corpus/$target" "$rounds" 0 "$hang" >replay.log 2>&1
  echo $? >status
}
export -f one
start=$(date +%s)
(cd "$corpus" && ls -d -- */) | tr -d / | xargs -P "$jobs" -I{} bash -c 'one "$@"' _ {}
seconds=$(($(date +%s) - start))

failed=0
inputs=0
printf '%-24s %9s %7s  %s\n' target inputs failed status
for dir in "$work"/*/; do
  target=$(basename "$dir")
  summary=$(grep -E "^$target: [0-9]+ inputs in" "$dir/replay.log" | tail -n 1)
  status=$(cat "$dir/status" 2>/dev/null || echo none)
  n=$(sed -E 's/^[^:]+: ([0-9]+) inputs.*/\1/' <<<"$summary")
  f=$(sed -E 's/.*, ([0-9]+) failed$/\1/' <<<"$summary")
  if [ -z "$summary" ]; then
    n=-
    f=-
  fi
  printf '%-24s %9s %7s  %s\n' "$target" "$n" "$f" "$status"
  [ -n "$summary" ] && inputs=$((inputs + n))
  if [ "$status" != 0 ] || [ -z "$summary" ]; then
    failed=$((failed + 1))
    grep -E "^$target: (invariant broken|sanitizer report|crash|no end|child ended|time budget)" "$dir/replay.log" |
      awk '{ if (NR <= 10) print "    " $0 } END { if (NR > 10) print "    ... and " NR - 10 " more" }'
  fi
done
echo "$inputs inputs in $seconds s; $failed of $(ls -d "$work"/*/ | wc -l) targets failed"
[ "$failed" -eq 0 ]
