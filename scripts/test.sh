#!/usr/bin/env bash
# Builds everything and runs every test: a normal build with g++, the same with
# clang in another build type, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then each fuzz target for a short while. Warnings
# are errors in every build. Slow tests (label "slow") run with TOL_SLOW=1.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/deps.sh
jobs="$(nproc 2>/dev/null || echo 2)"
exclude=(-LE slow)
[ "${TOL_SLOW:-0}" = 1 ] && exclude=()

echo "== build"
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd build && ctest --output-on-failure -j"$jobs" "${exclude[@]}")

echo "== build with clang (Release)"
bash scripts/build.sh build-clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
# Every test, each with a time limit. This run is also the guard for the interpreters'
# clang builds: the fault it caught there shows with clang only.
(cd build-clang && ctest --output-on-failure -j"$jobs" --timeout 300 "${exclude[@]}")

echo "== build under AddressSanitizer and UndefinedBehaviorSanitizer"
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DTOL_SANITIZE=ON
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j"$jobs" "${exclude[@]}")

echo "== fuzz targets"
bash scripts/fuzz.sh "${TOL_FUZZ_SECONDS:-15}"
echo "== all tests passed"
