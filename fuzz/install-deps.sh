#!/usr/bin/env bash
# Installs what the fuzzers need beyond the normal build (scripts/install-deps.sh):
# clang 14, its runtime libraries (libFuzzer and the sanitizer runtimes) and
# llvm-symbolizer for readable stacks. Debian 12. Safe to run repeatedly: only
# missing packages are installed.
set -euo pipefail

PKGS=(
  clang-14            # compiler; the `fuzz` preset calls clang / clang++
  clang               # the unversioned clang / clang++ names
  libclang-rt-14-dev  # libclang_rt.fuzzer, .asan, .ubsan_standalone
  llvm-14             # llvm-symbolizer
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "fuzz/install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "fuzz/install-deps: missing packages (${missing[*]}) and not root; install them as root" >&2
    exit 1
  fi
fi

echo "fuzz/install-deps: installing ${missing[*]}"
$SUDO apt-get update -q
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
