#!/usr/bin/env bash
# What the fuzzers need beyond the normal build: clang 14 (the `fuzz` preset
# calls clang / clang++), its runtime libraries (libFuzzer and the sanitizer
# runtimes) and llvm-symbolizer for readable stacks.
set -euo pipefail
exec bash "$(dirname "$0")/../scripts/install-deps.sh" clang-14 clang libclang-rt-14-dev llvm-14
