#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; skips what is present.
# Extra package names as arguments are installed too (scripts/package.sh asks for
# dpkg-dev and file, scripts/check-package.sh for lintian).
#
# As root it runs apt-get itself; a normal user's run goes through sudo, without a
# password prompt unless it runs on a terminal. Where nothing can install them it names
# the missing packages and the command that installs them, and stops.
set -euo pipefail
packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libncurses-dev tmux pasmo clang libclang-rt-dev
  libbenchmark-dev python3 libpng-dev groff-base mc)
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0

stop() {
  echo "missing packages: ${missing[*]} ; install them with: sudo apt-get install ${missing[*]}" >&2
  [ -z "${1:-}" ] || echo "($1)" >&2
  exit 1
}
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif ! command -v sudo >/dev/null 2>&1; then
  stop "sudo is not installed; as root: apt-get install ${missing[*]}"
elif sudo -n true 2>/dev/null; then
  sudo=(sudo -n)
elif [ -t 0 ] && [ -t 2 ]; then
  echo "Installing (sudo asks for your password): ${missing[*]}" >&2
  sudo=(sudo)
else
  stop "sudo needs a password and this run has no terminal to ask on"
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq || stop "apt-get update failed"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" || stop "apt-get install failed"
