#!/usr/bin/env bash
# Drives the editor as a user does, under a virtual X display, with real
# mouse clicks and keys (xdotool), and takes a screenshot after each step:
#   scripts/drive-editor.sh [build-dir] [out-dir]
# Steps: open a library by clicking it in the file list, select a cell,
# right-click the grid, import a picture, export an image, narrow the window.
# Checks the window title and the exported file on the way; exits non-zero
# when a step did not happen.
set -euo pipefail
build_dir=$(realpath "${1:-build/release}")
out=$(realpath -m "${2:-drive-shots}")
exe="$build_dir/app/selvane"
maker="$build_dir/tests/make_sample_library"
for f in "$exe" "$maker"; do
  [ -x "$f" ] || { echo "missing $f: build targets selvane and make_sample_library" >&2; exit 1; }
done
for c in xvfb-run xdotool import convert; do
  command -v "$c" >/dev/null || { echo "needs $c (xvfb, xdotool, ImageMagick)" >&2; exit 1; }
done
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$maker" "$tmp/样例图库.wzl" 64 >/dev/null
convert -size 40x30 xc:'#ff8000' -fill '#0040ff' -draw 'circle 20,15 20,4' "BMP3:$tmp/pic.bmp"
mkdir -p "$tmp/export"

cat >"$tmp/steps.sh" <<'STEPS'
set -euo pipefail
exe=$1 tmp=$2 out=$3
cd "$tmp"
# Settings of its own: a first run, whatever the user's editor keeps.
export XDG_CONFIG_HOME="$tmp/config"
QT_QPA_PLATFORM=xcb "$exe" >"$tmp/editor.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
win=""
for _ in $(seq 50); do
  win=$(xdotool search --onlyvisible --name 'Selvane' 2>/dev/null | head -1 || true)
  [ -n "$win" ] && break
  sleep 0.2
done
[ -n "$win" ] || { echo "the editor window did not appear" >&2; exit 1; }
shot() { sleep "${2:-0.6}"; import -window root "$out/$1.png"; echo "shot $1"; }
# Positions in the window at its default size (1456 x 731).
click() { xdotool mousemove --window "$win" "$1" "$2" click "${3:-1}"; }
modal_gone() { sleep 0.8; }

shot 01-start 1
click 40 369                    # the first file of the list
sleep 1
title=$(xdotool getwindowname "$win")
case "$title" in *样例图库.wzl*) ;; *) echo "not opened by the click: title '$title'" >&2; exit 1 ;; esac
shot 02-opened
click $((242 + 5 * 81 + 40)) 390  # cell 5 of the grid
shot 03-cell-selected
click $((242 + 6 * 81 + 40)) 390 3  # right-click on cell 6
shot 04-grid-menu
xdotool key Escape
click 612 30                    # "导入"
sleep 1
xdotool type --delay 20 "$tmp/pic.bmp"
xdotool key Return              # the file dialog
sleep 1
shot 05-import-dialog
xdotool key Return              # "图片导入": 确定
sleep 1
shot 06-import-message
xdotool key Return
modal_gone
click $((242 + 2 * 81 + 40)) 390  # cell 2, then "导出"
click 672 30
sleep 1
xdotool key ctrl+a
xdotool type --delay 20 "$tmp/export/hero"
xdotool key Return
sleep 1
shot 07-export-message
xdotool key Return
modal_gone
[ -s "$tmp/export/hero.BMP" ] || { echo "export wrote nothing" >&2; ls -la "$tmp/export" >&2; exit 1; }
xdotool windowsize "$win" 900 600
shot 08-narrow-window 1
# Without a window manager nothing gives the window the keyboard back after
# the resize: a click on the grid does, then Ctrl+Q quits.
click 300 300
xdotool key ctrl+q
for _ in $(seq 25); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$pid" 2>/dev/null; then echo "Ctrl+Q did not quit the editor" >&2; exit 1; fi
trap - EXIT
echo "all steps done"
STEPS

xvfb-run -a -s "-screen 0 1500x800x24" bash "$tmp/steps.sh" "$exe" "$tmp" "$out"
echo "screenshots in $out"
