#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and checks it with lintian, which this
# installs: any error stops with exit status 1; warnings are shown and let it pass.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh" lintian
deb="$(bash "$root/scripts/package.sh" | tail -1)"
version="$(sed -n '1s/^tolvar (\([^)]*\)).*/\1/p' "$root/cmake/package/changelog")"
case "$deb" in
  */tolvar_"$version"_*.deb) ;;
  *) echo "cmake/package/changelog starts with version $version; the package is $deb" >&2; exit 1 ;;
esac
echo "== lintian $deb"
# lintian warns that it runs as root; that says nothing about the package.
report="$(lintian --info --display-info --pedantic "$deb" 2>&1 | grep -v 'running with root privileges' || true)"
[ -n "$report" ] && printf '%s\n' "$report"
errors="$(printf '%s\n' "$report" | grep -c '^E: ' || true)"
warnings="$(printf '%s\n' "$report" | grep -c '^W: ' || true)"
echo "lintian: $errors errors, $warnings warnings"
[ "$errors" -eq 0 ]
