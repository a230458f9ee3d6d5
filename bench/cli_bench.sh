#!/usr/bin/env bash
# Times whole selvane-cli commands on a realistic batch: import of a folder of
# N numbered pictures with placement files into each writable kind, then
# export, verify and convert of the result.
#
#   bash bench/cli_bench.sh [path/to/selvane-cli]     (N=2000 by default)
#
# Without an argument it takes build/release/cli/selvane-cli.
set -euo pipefail

cli=${1:-build/release/cli/selvane-cli}
n=${N:-2000}
if [[ ! -x "$cli" ]]; then
  echo "cli_bench: $cli is not built (cmake --build --preset release --target selvane-cli)" >&2
  exit 2
fi
cli=$(realpath "$cli")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# N 24-bit BMP files of 64 x 48 pixels with varied content, and their
# placement files, written directly (no image tool needed).
python3 - "$work/pics" "$n" <<'EOF'
import os, struct, sys
folder, n = sys.argv[1], int(sys.argv[2])
os.makedirs(os.path.join(folder, "Placements"))
w, h = 64, 48
row = (w * 3 + 3) // 4 * 4
for i in range(n):
    pixels = bytearray()
    for y in range(h):
        line = bytearray()
        for x in range(w):
            inside = (x - 32) ** 2 + (y - 24) ** 2 < (10 + i % 14) ** 2
            line += bytes(((x * 4 + i) % 256, (y * 5) % 256, (i * 7) % 256)) if inside else b"\0\0\0"
        pixels += line + b"\0" * (row - len(line))
    head = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    name = "%05d.bmp" % i
    with open(os.path.join(folder, name), "wb") as f:
        f.write(head + info + pixels)
    with open(os.path.join(folder, "Placements", name + ".txt"), "wb") as f:
        f.write(b"%d\r\n%d\r\n0\r\n" % (i % 100 - 50, -(i % 37)))
EOF

now_ms() { date +%s%3N; }
timed() {
  local label=$1
  shift
  local start end
  start=$(now_ms)
  "$@" >/dev/null
  end=$(now_ms)
  printf "%-34s %7d ms\n" "$label" $((end - start))
}

echo "selvane-cli on $n pictures of 64 x 48 ($cli)"
for ext in wzl Data pak; do
  lib="$work/lib.$ext"
  "$cli" new "$lib" >/dev/null
  timed "import $n -> .$ext" "$cli" import "$lib" "$work/pics"
  mkdir -p "$work/out.$ext"
  timed "export $n <- .$ext" "$cli" export "$lib" "$work/out.$ext"
  timed "verify .$ext" "$cli" verify "$lib"
  timed "list --json .$ext" "$cli" list "$lib" --json
done
timed "convert .wzl -> .pak (password)" "$cli" convert "$work/lib.wzl" "$work/conv.pak" --new-password pw
timed "convert .Data -> .wzl" "$cli" convert "$work/lib.Data" "$work/conv.wzl"
timed "delete 0..999 of .Data (rebuild)" "$cli" delete "$work/lib.Data" 0 999
timed "fit all of .Data" "$cli" fit "$work/lib.Data"
