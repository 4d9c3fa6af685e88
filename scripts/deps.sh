#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; skips what is present.
# Works as root and through sudo. Extra package names as arguments are installed too
# (scripts/package.sh asks for dpkg-dev).
set -euo pipefail
packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libncurses-dev tmux pasmo clang libclang-rt-dev libbenchmark-dev python3 libpng-dev groff-base)
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
