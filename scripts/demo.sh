#!/usr/bin/env bash
# Builds the file manager and the demo disk (nothing else: the tests are built by
# scripts/test.sh) and starts it on a fresh copy of the demo disk (build/demo.trd),
# with the PC-DOS panel in the current directory.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
TOL_TARGETS="tolvar tol_demo_disk" bash "$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cp "$root/build/examples/demo.trd" "$root/build/demo.trd"
exec "$root/build/tolvar/tolvar" "$root/build/demo.trd"
