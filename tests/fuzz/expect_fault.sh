#!/bin/sh
# expect_fault.sh PATTERN... -- COMMAND...
# Runs the command and passes only when it fails and its output holds every pattern (grep -E).
patterns=""
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
  patterns="$patterns
$1"
  shift
done
shift
log=expect-fault.log
"$@" >"$log" 2>&1
status=$?
cat "$log"
if [ "$status" -eq 0 ]; then
  echo "expect_fault: the command passed; it must fail"
  exit 1
fi
echo "$patterns" | while IFS= read -r p; do
  [ -z "$p" ] && continue
  if ! grep -Eq -- "$p" "$log"; then
    echo "expect_fault: no '$p' in the output"
    exit 1
  fi
done
