#!/usr/bin/env bash
# Builds the suite and starts the file manager on a fresh copy of the demo disk
# (build/demo.trd), with the PC-DOS panel in the current directory.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cp "$root/build/examples/demo.trd" "$root/build/demo.trd"
exec "$root/build/tolvar/tolvar" "$root/build/demo.trd"
