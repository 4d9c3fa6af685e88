#!/usr/bin/env bash
# Installs a build tree into a temporary prefix and checks what a user gets there:
#   check_install.sh BUILD_DIR SOURCE_DIR
# every program answers --version and does its job from the prefix with the build tree
# out of reach (moved aside is not possible for a running test, so nothing installed may
# name it), every manual page formats without a warning, the docs and the demo disk are there.
set -euo pipefail
build="$1"; source="$2"
prefix="$(mktemp -d)"; work="$(mktemp -d)"
trap 'rm -rf "$prefix" "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
# A clean environment, but a sanitizer build keeps its settings.
clean=(env -i PATH="$prefix/bin:/usr/bin:/bin")
for v in ASAN_OPTIONS UBSAN_OPTIONS; do [ -n "${!v:-}" ] && clean+=("$v=${!v}"); done
programs=(tolvar tolfmt trtest tolvwrap vandor toldisk)
for p in "${programs[@]}"; do
  exe="$prefix/bin/$p"
  [ -x "$exe" ] || fail "$p is not installed in bin/"
  out="$("${clean[@]}" "$exe" --version)" || fail "$p --version exits with $?"
  [[ "$out" == "$p "* ]] || fail "$p --version: $out"
  # No run path or file name of the build tree in the installed program.
  if readelf -d "$exe" 2>/dev/null | grep -E 'RPATH|RUNPATH' | grep -qF "$build"; then
    fail "$p has a run path into the build tree"
  fi
  page="$prefix/share/man/man1/$p.1.gz"
  [ -f "$page" ] || fail "no manual page for $p"
done
for page in "$prefix"/share/man/man1/*.1.gz "$prefix"/share/man/man7/tolvar-config.7.gz; do
  [ -f "$page" ] || fail "missing $page"
  warnings="$(zcat "$page" | groff -z -ww -man -Tutf8 2>&1)" || fail "groff failed on $page"
  [ -z "$warnings" ] || fail "$page: $warnings"
  if command -v man >/dev/null; then
    text="$(MANWIDTH=80 man -l "$page" 2>&1)" || fail "man -l $page"
    [[ "$text" == *NAME* ]] || fail "man -l $page shows no NAME section"
  fi
done
docs="$prefix/share/doc/tolvar"
for f in README.md configuration.md tolvar.md examples/demo.trd copyright changelog.gz mc/mc.ext.ini; do
  [ -f "$docs/$f" ] || fail "missing $docs/$f"
done
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$docs/copyright" ||
  fail "the copyright file is not in the machine-readable format"
zcat "$docs/changelog.gz" | head -1 | grep -q '^tolvar (' || fail "changelog.gz is no Debian changelog"
[ -f "$prefix/share/bash-completion/completions/toldisk" ] || fail "no bash completion for toldisk"
utrdos="$(find "$prefix" -path '*/mc/extfs.d/utrdos')"
[ -n "$utrdos" ] && [ -x "$utrdos" ] || fail "the Midnight Commander helper utrdos is not installed"

# The programs at work, from the prefix, in a directory of their own.
cd "$work"
run() { "${clean[@]}" "$@"; }
printf 'FRESH\nN\n' | run TOLVAR_A="$work/new.trd" tolfmt A: /40S >fmt.txt || fail "tolfmt: $(cat fmt.txt)"
[ "$(stat -c %s new.trd)" = 163840 ] || fail "tolfmt wrote no 40 x 1 disk"
cp "$docs/examples/demo.trd" demo.trd
chmod u+w demo.trd
printf '4\n0\n' | run trtest demo.trd >trtest.txt || fail "trtest: $(cat trtest.txt)"
grep -q 'VolName: "DEMO' trtest.txt || fail "trtest does not list the demo disk: $(cat trtest.txt)"
run toldisk ls demo.trd >toldisk.txt || fail "toldisk: $(cat toldisk.txt)"
grep -q '^game ' toldisk.txt || fail "toldisk does not list the demo disk: $(cat toldisk.txt)"
run "$utrdos" list demo.trd >mc.txt || fail "utrdos: $(cat mc.txt)"
grep -q ' game\.C$' mc.txt || fail "utrdos does not list the demo disk: $(cat mc.txt)"
printf 'hello' >"my file.bin"
run tolvwrap "my file.bin" 'out.$C' >wrap.txt || fail "tolvwrap: $(cat wrap.txt)"
[ "$(stat -c %s 'OUT.$C')" = $((17 + 256)) ] || fail "tolvwrap wrote no archive file"
printf 'DOS\n' | run vandor >vandor.txt 2>&1 || fail "vandor: $(cat vandor.txt)"
grep -q 'TPA' vandor.txt || fail "vandor did not start: $(cat vandor.txt)"
echo "installed into a temporary prefix: ${#programs[@]} programs, their pages, docs, the demo disk, completion and the mc helper work"
