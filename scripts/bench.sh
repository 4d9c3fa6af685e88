#!/usr/bin/env bash
# Builds the optimised tree and runs every benchmark under bench/, printing its figures.
# Benchmarks are executables whose names contain "bench"; they need no arguments.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo
for f in $(find "$root/build/bench" -type f -perm -u+x -name '*bench*' | sort); do
  echo "== $(basename "$f")"
  "$f"
done
