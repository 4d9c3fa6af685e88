#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a few seconds:
# scripts/fuzz.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-15}"
cmake -S "$root" -B "$root/build-fuzz" -DCMAKE_BUILD_TYPE=Debug -DTOL_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$root/build-fuzz" -j"$(nproc 2>/dev/null || echo 2)" --target fuzz_all
shopt -s nullglob
found=0
for f in "$root"/build-fuzz/fuzz/*; do
  [ -x "$f" ] || continue
  found=1
  name="$(basename "$f")"
  corpus="$root/build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  echo "-- $name for ${secs}s"
  # -timeout makes an input that runs for more than 10 s a finding; the outer timeout
  # keeps a fuzzer that overruns its time from holding up the run.
  ASAN_OPTIONS=detect_leaks=0 timeout --kill-after=10 $((secs * 4 + 60)) \
    "$f" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 "$corpus" >"$root/build-fuzz/$name.log" 2>&1 \
    || { tail -40 "$root/build-fuzz/$name.log"; exit 1; }
done
[ $found = 1 ] || echo "(no fuzz targets yet)"
