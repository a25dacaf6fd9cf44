#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a number of seconds each, FUZZ_JOBS at a time.
#   scripts/run-fuzz.sh BUILD_DIR SECONDS
# Each target starts from its seed corpus in tests/fuzz/corpus/<target>/; what it finds goes to
# BUILD_DIR/corpus/<target>/, and an input that faults to BUILD_DIR/artifacts/. Any fault
# (crash, sanitizer report, leak, timeout, memory limit) fails the run.
set -euo pipefail

build=${1:?build directory}
seconds=${2:?seconds per target}
jobs=${FUZZ_JOBS:-3}
root=$(cd "$(dirname "$0")/.." && pwd)

# target:max_len, max_len fitting the target's records
targets=(fuzz_validate:4096 fuzz_graph:4096 fuzz_tensor:1024 fuzz_gemm:64
         fuzz_oppackage_info:1024 fuzz_entries:512)

mkdir -p "$build/artifacts" "$build/logs"
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:${ASAN_OPTIONS:-}
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}

run_one() {
  local name=${1%%:*} max_len=${1##*:}
  mkdir -p "$build/corpus/$name"
  local log="$build/logs/$name.log"
  if "$build/bin/$name" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
      -rss_limit_mb=2560 -malloc_limit_mb=1048576 -print_final_stats=1 \
      -dict="$build/fuzz.dict" -artifact_prefix="$build/artifacts/$name-" \
      "$build/corpus/$name" "$root/tests/fuzz/corpus/$name" >"$log" 2>&1; then
    echo "$name: $(grep -o 'cov: [0-9]*' "$log" | tail -1), $(grep -o 'Done [0-9]* runs' "$log")"
  else
    echo "$name: FAULT, see $log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | head -5
    return 1
  fi
}
export -f run_one
export build seconds root

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'
