#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for the given seconds, each with its
# own growing corpus; exits non-zero on the first crash or sanitizer report.
set -euo pipefail
build=$1 seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
for target in "$build"/tests/fuzz/*_fuzz; do
  name=$(basename "$target")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus" "$build/findings"
  # Recorded seeds and the kept corpus are read, never written.
  seeds=()
  for dir in "$root/tests/fuzz/seeds/$name" "$root/tests/fuzz/corpus/$name"; do
    [ -d "$dir" ] && seeds+=("$dir")
  done
  echo "fuzz: $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/findings/$name-" \
    "$corpus" "${seeds[@]}" 2>"$build/$name.log" || { tail -40 "$build/$name.log"; exit 1; }
  grep -E "stat::(number_of_executed_units|average_exec_per_sec)" "$build/$name.log" || true
done
