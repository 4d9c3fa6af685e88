#!/usr/bin/env bash
# Builds the Debian package of the suite: build-package/package/tolvar_<version>_<arch>.deb
# (an optimised build of the programs, their manual pages and the demo disk; no tests).
#   bash scripts/package.sh && sudo dpkg -i build-package/package/tolvar_*.deb
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# dpkg-shlibdeps (dpkg-dev) works out the package's dependencies.
bash "$root/scripts/deps.sh" dpkg-dev
bash "$root/scripts/build.sh" build-package -DCMAKE_BUILD_TYPE=Release -DTOL_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr
(cd "$root/build-package" && cpack -G DEB >/dev/null)
ls "$root"/build-package/package/*.deb
