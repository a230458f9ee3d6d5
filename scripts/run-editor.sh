#!/usr/bin/env bash
# Starts the editor built in the given build folder.
set -euo pipefail
build_dir=${1:-build/release}
exe="$build_dir/app/selvane"
if [ ! -x "$exe" ]; then
  echo "The editor is not built yet ($exe is missing)." >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found. Run the editor under a virtual display:" >&2
  echo "  xvfb-run -a -s '-screen 0 1600x900x24' $exe" >&2
  exit 1
fi
exec "$exe"
