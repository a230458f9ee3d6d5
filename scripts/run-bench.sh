#!/usr/bin/env bash
# Runs every benchmark built in the given build folder.
set -euo pipefail
build_dir=${1:-build/release}
found=0
for b in "$build_dir"/bench/bench_*; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b"
done
[ "$found" = 1 ] || echo "no benchmarks built in $build_dir/bench"
