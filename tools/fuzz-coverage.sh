#!/usr/bin/env bash
# Replays every fuzz target's corpora (the recorded seeds, the kept corpus
# and what the fuzz build has grown) in a coverage build and prints the share
# of lines of ftp/ and telnet/ they reach, file by file.
#   fuzz-coverage.sh <coverage build> <fuzz build>
set -euo pipefail
build=$1 fuzz_build=$2
root=$(cd "$(dirname "$0")/.." && pwd)
profiles="$build/profiles"
rm -rf "$profiles"
mkdir -p "$profiles"
objects=()
shopt -s nullglob
for target in "$build"/tests/fuzz/*_fuzz; do
  name=$(basename "$target")
  corpora=()
  for dir in "$root/tests/fuzz/seeds/$name" "$root/tests/fuzz/corpus/$name" "$fuzz_build/corpus/$name"; do
    [ -d "$dir" ] && corpora+=("$dir")
  done
  [ ${#corpora[@]} -gt 0 ] || continue
  LLVM_PROFILE_FILE="$profiles/$name.profraw" "$target" -runs=0 "${corpora[@]}" >/dev/null 2>&1
  objects+=(-object "$target")
done
llvm-profdata merge -sparse "$profiles"/*.profraw -o "$profiles/all.profdata"
# Lines, missed lines and their share, for the library's own files.
llvm-cov report -instr-profile="$profiles/all.profdata" "${objects[@]:1}" \
  -ignore-filename-regex='(^/usr/|/tests/)' |
  awk 'NR == 1 {printf "%-36s %8s %8s %8s\n", "File", "Lines", "Missed", "Cover"; next}
       /^-+$/ {next} {printf "%-36s %8s %8s %8s\n", $1, $8, $9, $10}' | sed "s|^[^ ]*\.\./||"
