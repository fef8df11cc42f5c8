#!/usr/bin/env bash
# Fuzzes the portable core with libFuzzer: scripts/fuzz.sh [seconds-per-target] [target...]
# Builds the targets of tests/fuzz with clang (build/fuzz), runs each (all of them, or the ones
# named, as fuzz_<what> or <what>) for the given time, default 30 s, several at once, over a working
# copy of its committed seeds in build/fuzz/run/<target>/. Prints each target's executions, seconds
# and findings (crash, leak, timeout and out-of-memory files, kept in build/fuzz/run/<target>/);
# exits nonzero when any target found something or did not run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
# A whole number above 0 (to libFuzzer 0 would mean no limit).
case "$seconds" in '' | *[!0-9]*) valid=0 ;; *) valid=$(( 10#$seconds > 0 )) ;; esac
[ "$valid" -eq 1 ] || { echo "fuzz: seconds must be a whole number above 0, not '$seconds'" >&2; exit 2; }
[ $# -gt 0 ] && shift

targets=()
if [ $# -gt 0 ]; then
  for name in "$@"; do
    name="fuzz_${name#fuzz_}"
    [ -f "tests/fuzz/$name.cpp" ] || { echo "fuzz: no target $name in tests/fuzz" >&2; exit 2; }
    targets+=("$name")
  done
else
  for source in tests/fuzz/fuzz_*.cpp; do
    name="$(basename "$source" .cpp)"
    targets+=("$name")
  done
fi

jobs=$(nproc)
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVESSA_FUZZ=ON >/dev/null
cmake --build build/fuzz -j "$jobs" --target "${targets[@]}" >/dev/null

bin_root="$PWD/build/fuzz"
run_root="$bin_root/run"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# One target in its own folder: corpus/ (the working copy), findings land beside the log.
fuzz_one() {
  local name="$1" dir="$run_root/$1"
  rm -rf "$dir"
  mkdir -p "$dir/corpus"
  if [ -d "tests/fuzz/corpus/$name" ]; then cp "tests/fuzz/corpus/$name/"* "$dir/corpus/" 2>/dev/null || true; fi
  local start end status=0
  start=$(date +%s.%N)
  (cd "$dir" && "$bin_root/$name" corpus -max_total_time="$seconds" -max_len=16384 -use_value_profile=1 -timeout=20 \
     -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/" >"$dir/log" 2>&1) || status=$?
  end=$(date +%s.%N)
  echo "$status $(awk "BEGIN { print $end - $start }")" >"$dir/result"
}

echo "fuzzing ${#targets[@]} targets for ${seconds} s each"
running=0
for name in "${targets[@]}"; do
  fuzz_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
done
wait

failed=0
printf '%-24s %14s %9s  %s\n' target executions seconds findings
for name in "${targets[@]}"; do
  dir="$run_root/$name"
  read -r status elapsed <"$dir/result"
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  findings=$(cd "$dir" && ls -1 crash-* leak-* timeout-* oom-* 2>/dev/null | tr '\n' ' ' || true)
  if [ -z "$findings" ] && [ "$status" -ne 0 ]; then findings="exit status $status, see $dir/log"; fi
  [ -z "$findings" ] || failed=1
  printf '%-24s %14s %9.1f  %s\n' "$name" "${executions:-?}" "$elapsed" "${findings:-none}"
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz: findings above; each input is kept in $run_root/<target>/ and its report in the log there"
  exit 1
fi
echo "fuzz: no findings"
