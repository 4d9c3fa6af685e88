#!/usr/bin/env bash
# Builds the Debian package of the suite: build-package/package/tolvar_<version>_<arch>.deb
# (an optimised build of the programs with Debian's hardening flags, their manual pages,
# the demo disk, bash completion for toldisk and the Midnight Commander helper; no tests).
#   bash scripts/package.sh && sudo apt-get install ./build-package/package/tolvar_*.deb
# scripts/check-package.sh builds it too and checks it with lintian.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# dpkg-shlibdeps and dpkg-buildflags (dpkg-dev) give the dependencies and the flags;
# CPack needs file.
bash "$root/scripts/deps.sh" dpkg-dev file
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)"
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
bash "$root/scripts/build.sh" build-package -DCMAKE_BUILD_TYPE=Release -DTOL_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
(cd "$root/build-package" && cpack -G DEB >/dev/null)
ls "$root"/build-package/package/*.deb
