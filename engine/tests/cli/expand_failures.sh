#!/bin/sh
# vantrel-expand reports every failure it meets with exit status 2 and one line on standard
# error: output that cannot be written (a full device) and memory that runs out (an address
# space too small for a large input). Usage: expand_failures.sh PATH-TO-vantrel-expand
set -u
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
status=0

# expect NAME CODE: the last run's exit status is CODE and its stderr one line.
expect() {
  lines=$(wc -l <"$dir/err")
  if [ "$code" -ne "$2" ] || [ "$lines" -ne 1 ]; then
    echo "FAIL $1: exit $code (want $2), $lines lines on stderr:" >&2
    cat "$dir/err" >&2
    status=1
  fi
}

echo 'a, b' >"$dir/small.rs"
"$tool" join_internal "$dir/small.rs" >/dev/full 2>"$dir/err"; code=$?
expect "output to a full device" 2
"$tool" --macros >/dev/full 2>"$dir/err"; code=$?
expect "the macro list to a full device" 2
"$tool" --tokens join_internal "$dir/small.rs" >/dev/full 2>"$dir/err"; code=$?
expect "tokens to a full device" 2

# 4 MB of futures under a 256 MB address space: the expansion does not fit.
awk 'BEGIN { for (i = 0; i < 400000; i++) printf "fut, f(x), "; }' >"$dir/large.rs"
(ulimit -v 262144 && exec "$tool" join_internal "$dir/large.rs") >/dev/null 2>"$dir/err"
code=$?
expect "memory that runs out" 2
grep -q 'out of memory' "$dir/err" || { echo "FAIL: no out-of-memory line" >&2; status=1; }

# And an ordinary run still succeeds.
"$tool" join_internal "$dir/small.rs" >"$dir/out" 2>"$dir/err"; code=$?
[ "$code" -eq 0 ] && [ -s "$dir/out" ] || { echo "FAIL: ordinary run exit $code" >&2; status=1; }
exit $status
