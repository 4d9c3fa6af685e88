#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh DIR [cmake options...]
# Warnings are errors here (TOL_WERROR); a later -DTOL_WERROR=OFF in the options wins.
# TOL_TARGETS="a b" builds only those targets (and what they need) instead of everything.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
jobs="$(nproc 2>/dev/null || echo 2)"
cmake -S "$root" -B "$root/$dir" -DTOL_WERROR=ON "$@" >/dev/null
targets=()
for t in ${TOL_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$root/$dir" -j"$jobs" "${targets[@]}"
