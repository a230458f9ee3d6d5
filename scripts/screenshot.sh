#!/usr/bin/env bash
# Screenshot of the editor with a sample library open, under a virtual X
# display:  scripts/screenshot.sh [--lang LOCALE] [build-dir] [out.png]
# The editor runs from a copy in a scratch folder, so its History.txt stays
# there; the library is named on its command line with the image to select.
# --lang runs it under that locale, e.g. --lang en_US.UTF-8 for the English
# interface (the sample is then named sample.wzl).
set -euo pipefail
lang=""
if [ "${1:-}" = "--lang" ]; then
  lang=${2:?--lang needs a locale, e.g. en_US.UTF-8}
  shift 2
fi
build_dir=${1:-build/release}
out=$(realpath -m "${2:-screenshot.png}")
exe="$build_dir/app/selvane"
maker="$build_dir/tests/make_sample_library"
for f in "$exe" "$maker"; do
  [ -x "$f" ] || { echo "missing $f: build targets selvane and make_sample_library" >&2; exit 1; }
done
command -v xvfb-run >/dev/null && command -v import >/dev/null ||
  { echo "needs xvfb-run and ImageMagick's import" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$exe" "$tmp/selvane"
lib="$tmp/样例图库.wzl"
[ -n "$lang" ] && lib="$tmp/sample.wzl"
"$maker" "$lib" 64

cd "$tmp"
# Settings of its own: a first run, whatever the user's editor keeps.
export XDG_CONFIG_HOME="$tmp/config"
xvfb-run -a -s "-screen 0 1500x800x24" bash -c '
  if [ -n "$3" ]; then
    env -u LC_ALL -u LC_MESSAGES LANG="$3" ./selvane "$1" --select 15 &
  else
    ./selvane "$1" --select 15 &
  fi
  pid=$!
  sleep "${SHOT_DELAY:-4}"
  import -window root "$2"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
' _ "$lib" "$out" "$lang"
echo "saved $out"
