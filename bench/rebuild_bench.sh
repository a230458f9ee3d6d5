#!/usr/bin/env bash
# Times the rebuild of a large package: `delete` of its first image makes
# selvane-cli write the whole .Data anew beside it and swap it in. Next to it
# the floor: a copy of the file to a temporary file, fsync and rename.
#
#   bash bench/rebuild_bench.sh [selvane-cli ...]     (N=1600, REPS=5)
#
# With several programs (an older build, say) the runs alternate between
# them, each on a fresh copy of the same package. Prints the median time of
# each and its ratio to the floor. Without an argument it takes
# build/release/cli/selvane-cli.
set -euo pipefail

n=${N:-1600}
reps=${REPS:-5}
clis=("$@")
[[ ${#clis[@]} -gt 0 ]] || clis=(build/release/cli/selvane-cli)
for i in "${!clis[@]}"; do
  if [[ ! -x "${clis[$i]}" ]]; then
    echo "rebuild_bench: ${clis[$i]} is not built" >&2
    exit 2
  fi
  clis[$i]=$(realpath "${clis[$i]}")
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# N 24-bit BMPs of 320 x 320 pixels of noise (seeded), so that the stored
# pictures do not shrink: about 200 KB each in the package.
python3 - "$work/pics" "$n" <<'PY'
import os, random, struct, sys
folder, n = sys.argv[1], int(sys.argv[2])
os.makedirs(folder)
rng = random.Random(15)
w = h = 320
pixels_len = w * 3 * h
head = struct.pack("<2sIHHI", b"BM", 54 + pixels_len, 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, pixels_len, 2835, 2835, 0, 0)
for i in range(n):
    with open(os.path.join(folder, "%05d.bmp" % i), "wb") as f:
        f.write(head + info + rng.randbytes(pixels_len))
PY

pkg="$work/big.Data"
"${clis[0]}" new "$pkg" >/dev/null
"${clis[0]}" import "$pkg" "$work/pics" >/dev/null
rm -rf "$work/pics"
cp "$pkg" "$work/master.Data"
echo "package: $(($(stat -c %s "$pkg") / 1048576)) MB, $n images; load: $(cut -d' ' -f1-3 /proc/loadavg)"

now_ms() { date +%s%3N; }
median() { printf "%s\n" "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

floor_once() {
  cp "$work/master.Data" "$pkg"
  sync
  local start end
  start=$(now_ms)
  cp "$pkg" "$pkg.tmp"
  sync "$pkg.tmp"
  mv "$pkg.tmp" "$pkg"
  end=$(now_ms)
  echo $((end - start))
}
# Wall time, and the processor time (user + system) in cpu[] by program.
cli_once() {
  cp "$work/master.Data" "$pkg"
  sync
  local start end
  start=$(now_ms)
  /usr/bin/time -f "%U %S" -o "$work/cpu" "$1" delete "$pkg" 0 0 >/dev/null
  end=$(now_ms)
  cpu[$2]+="$(awk '{printf "%d", ($1 + $2) * 1000}' "$work/cpu") "
  times[$2]+="$((end - start)) "
}

floors=()
declare -A times cpu
for ((r = 0; r < reps; ++r)); do
  floors+=("$(floor_once)")
  for i in "${!clis[@]}"; do cli_once "${clis[$i]}" "$i"; done
done
fl=$(median "${floors[@]}")
printf "%-60s %7s ms\n" "floor: cp to a temporary file + fsync + rename" "$fl"
for i in "${!clis[@]}"; do
  # shellcheck disable=SC2086
  m=$(median ${times[$i]})
  # shellcheck disable=SC2086
  c=$(median ${cpu[$i]})
  printf "%-60s %7s ms  ratio %s  cpu %s ms  (runs: %s)\n" "delete 0 0: ${clis[$i]}" "$m" \
    "$(awk -v a="$m" -v b="$fl" 'BEGIN {printf "%.2f", a / b}')" "$c" "${times[$i]% }"
done
