#!/usr/bin/env bash
# Speed-up of selvane-cli on two threads against one: import of 5,000 BMPs of
# 128 x 128 into a new .wzl, and convert to .Data, export and verify of a
# 20,000-image sprite .wzl. Each figure is the median of alternated runs.
#
#   bash bench/threads.sh [build dir]
#
# PAIRS (3), THREADS (2), SPRITES (20000) and BMPS (5000) change the run.
set -euo pipefail

build=${1:-build/release}
cli=$(realpath "$build/cli/selvane-cli")
maker=$(realpath "$build/tests/make_sample_library")
pairs=${PAIRS:-3}
threads=${THREADS:-2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$maker" "$work/sprites.wzl" "${SPRITES:-20000}"

# 5,000 24-bit BMPs of 128 x 128: a disc of varying size and colour on black,
# with placement files; rows are built whole so that this takes seconds.
python3 - "$work/pics" "${BMPS:-5000}" <<'EOF'
import os, struct, sys
folder, n = sys.argv[1], int(sys.argv[2])
os.makedirs(os.path.join(folder, "Placements"))
w = h = 128
for i in range(n):
    r = 20 + i % 40
    colour = bytes(((i * 37) % 256, (i * 11 + 80) % 256, (i * 5 + 160) % 256))
    rows = []
    for y in range(h):
        dy = y - 64
        half = int((r * r - dy * dy) ** 0.5) if dy * dy < r * r else -1
        if half < 0:
            rows.append(b"\0" * (w * 3))
        else:
            x0 = max(0, 64 - half)
            x1 = min(w, 64 + half)
            shade = bytes(((c + y) % 256 for c in colour))
            rows.append(b"\0" * (x0 * 3) + shade * (x1 - x0) + b"\0" * ((w - x1) * 3))
    pixels = b"".join(rows)
    head = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    name = "%05d.bmp" % i
    with open(os.path.join(folder, name), "wb") as f:
        f.write(head + info + pixels)
    with open(os.path.join(folder, "Placements", name + ".txt"), "wb") as f:
        f.write(b"%d\r\n%d\r\n0\r\n" % (i % 100 - 50, -(i % 37)))
EOF

# run N LABEL: one timed run of the figure LABEL on N threads: wall-clock ms
# and the CPU time (user + system) in ms.
run() {
  local n=$1 label=$2
  rm -rf "$work/out" "$work/new.wzl" "$work/new.wzx" "$work/conv.Data"
  mkdir -p "$work/out"
  case $label in
    import) "$cli" new "$work/new.wzl" >/dev/null ;;
  esac
  local args=()
  case $label in
    import) args=(import "$work/new.wzl" "$work/pics") ;;
    convert) args=(convert "$work/sprites.wzl" "$work/conv.Data") ;;
    export) args=(export "$work/sprites.wzl" "$work/out") ;;
    export-png) args=(export "$work/sprites.wzl" "$work/out" --format png) ;;
    verify) args=(verify "$work/sprites.wzl") ;;
  esac
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$cli" "${args[@]}" --threads "$n" >/dev/null
  awk '{printf "%d %d\n", $1 * 1000, ($2 + $3) * 1000}' "$work/time"
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)   cores: $(nproc)"
# CPU / wall: how many cores the run kept busy (near 1 for one thread on a
# quiet machine, near 2 for two threads that never wait for each other).
printf "%-11s %9s %9s %8s %10s %10s\n" figure "1 thread" "$threads thr." speed-up "cpu/wall 1" "cpu/wall $threads"
for label in import convert export export-png verify; do
  : >"$work/one"
  : >"$work/many"
  for ((p = 0; p < pairs; ++p)); do
    run 1 "$label" >>"$work/one"
    run "$threads" "$label" >>"$work/many"
  done
  a=$(cut -d' ' -f1 "$work/one" | median)
  b=$(cut -d' ' -f1 "$work/many" | median)
  ua=$(awk '{print $2 / ($1 > 0 ? $1 : 1)}' "$work/one" | median)
  ub=$(awk '{print $2 / ($1 > 0 ? $1 : 1)}' "$work/many" | median)
  printf "%-11s %6s ms %6s ms %7.2fx %10.2f %10.2f\n" "$label" "$a" "$b" \
    "$(echo "$a / $b" | bc -l)" "$ua" "$ub"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
