#!/usr/bin/env bash
# `toldisk ls` against the short Python lister (ls_lister.py): 1000 images in
# one process each way, and toldisk once per image, in interleaved rounds;
# with another build's toldisk its runs alternate with these.
# Run: bench/toldisk/ls_bench.sh [BUILD_DIR] [ROUNDS] [OTHER_TOLDISK]
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
other=${3:-}
toldisk=$(realpath "$build/toldisk/toldisk")
here=$(dirname "$(realpath "$0")")
images=${TOL_TESTDATA:-$here/../../../shared/testdata}/trdos/images
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mapfile -t samples < <(ls "$images"/*.trd | grep -v not-trdos)
for i in $(seq 0 999); do cp "${samples[i % ${#samples[@]}]}" "$dir/disk$i.trd"; done
each() { local tool=$1; shift; for f in "$@"; do "$tool" ls "$f"; done; }
ms() { local t0 t1; t0=$(date +%s%N); "$@" >/dev/null; t1=$(date +%s%N); echo $(((t1 - t0) / 1000000)); }
echo "load: $(uptime)"
for r in $(seq "$rounds"); do
  for tool in "$toldisk" $other; do
    a=$(ms "$tool" ls "$dir"/*.trd)
    c=$(ms each "$tool" "$dir"/disk?.trd "$dir"/disk??.trd)
    echo "round $r: $tool: ls of 1000 images in one run ${a} ms; one run per image ${c} ms for 100"
  done
  echo "round $r: python lister, 1000 images in one run: $(ms python3 "$here/ls_lister.py" "$dir"/*.trd) ms"
done
echo "load: $(uptime)"
