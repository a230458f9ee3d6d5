#!/usr/bin/env bash
# Screenshot of the editor with a sample library open, under a virtual X
# display:  scripts/screenshot.sh [build-dir] [out.png]
# The editor runs from a copy in a scratch folder, so its History.txt stays
# there; the library is named on its command line with the image to select.
set -euo pipefail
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
"$maker" "$lib" 64

cd "$tmp"
# Settings of its own: a first run, whatever the user's editor keeps.
export XDG_CONFIG_HOME="$tmp/config"
xvfb-run -a -s "-screen 0 1500x800x24" bash -c '
  ./selvane "$1" --select 15 &
  pid=$!
  sleep "${SHOT_DELAY:-4}"
  import -window root "$2"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
' _ "$lib" "$out"
echo "saved $out"
