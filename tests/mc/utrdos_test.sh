#!/usr/bin/env bash
# The utrdos helper as mc calls it, without mc: list, copyout, copyin, rm on real images;
# names toldisk has to escape come out and go back exactly; a copy of a file of the disk
# keeps its start address; what a disk cannot take is refused with a message; the helper
# leaves no temporary files.
#   utrdos_test.sh BUILD_DIR SOURCE_DIR TESTDATA_DIR
set -uo pipefail
build="$1"; source="$2"; testdata="$3"
utrdos="$source/contrib/mc/utrdos"
export TOLDISK="$build/toldisk/toldisk"
dir="$(mktemp -d)"
trap 'chmod -R u+w "$dir"; rm -rf "$dir"' EXIT
export TMPDIR="$dir/tmp"
mkdir "$TMPDIR"
cd "$dir" || exit 1
failed=0
fail() { echo "FAIL: $*"; failed=1; }
catalogue() { "$TOLDISK" ls --long "$1"; }

cp "$build/examples/demo.trd" disk.trd && chmod u+w disk.trd
printf 'odd' >odd.bin
"$TOLDISK" put --plain --name 'a/b*' --type C disk.trd odd.bin 2>/dev/null

# list: mc's ls -l lines, sizes as copyout gives them, escaped names.
listing="$(sh "$utrdos" list disk.trd)" || fail "list failed"
grep -Eq '^-rw-r--r-- 1 [0-9]+ [0-9]+ 12000 01-01-1980 00:00 game\.C$' <<<"$listing" || fail "list: $listing"
grep -Fq ' a\x2Fb\x2A.C' <<<"$listing" || fail "list does not escape / and *: $listing"
[ "$(wc -l <<<"$listing")" = 6 ] || fail "list: not six files: $listing"

# copyout: the bytes, also of the escaped name.
sh "$utrdos" copyout disk.trd game.C game.out || fail "copyout game.C"
[ "$(stat -c %s game.out 2>/dev/null)" = 12000 ] || fail "copyout: game.out has not 12000 bytes"
sh "$utrdos" copyout disk.trd 'a\x2Fb\x2A.C' odd.out || fail "copyout of an escaped name"
cmp -s odd.bin odd.out || fail "copyout of an escaped name: other bytes"

# copyin: a plain file under its NAME.T; a copy of a disk's file keeps its start.
printf 'from the PC' >pc.bin
sh "$utrdos" copyin disk.trd notes.D pc.bin || fail "copyin notes.D"
catalogue disk.trd | grep -Eq '^notes +<D> +1 +start +0 +length +11 ' || fail "copyin: $(catalogue disk.trd)"
sh "$utrdos" copyin disk.trd copy.C game.out || fail "copyin copy.C"
catalogue disk.trd | grep -Eq '^copy +<C> +47 +start 32768 +length 12000 ' || fail "copy keeps no start: $(catalogue disk.trd)"
out="$(sh "$utrdos" copyin disk.trd readme.txt pc.bin 2>&1)" && fail "copyin readme.txt was taken"
grep -q 'a TR-DOS file is NAME.T' <<<"$out" || fail "copyin readme.txt: $out"

# rm, and what a disk cannot take.
sh "$utrdos" rm disk.trd notes.D || fail "rm notes.D"
catalogue disk.trd | grep -q '^notes ' && fail "rm: notes.D is still there"
cp disk.trd locked.trd && chmod a-w locked.trd
before="$(catalogue locked.trd)"
out="$(sh "$utrdos" rm locked.trd game.C 2>&1)" && fail "rm on a write-protected image worked"
grep -q 'write-protected' <<<"$out" || fail "rm on a write-protected image: $out"
[ "$(catalogue locked.trd)" = "$before" ] || fail "the write-protected image changed"
out="$(sh "$utrdos" mkdir disk.trd sub 2>&1)" && fail "mkdir worked"
grep -q 'no directories' <<<"$out" || fail "mkdir: $out"
td0="$testdata/trdos/formats/zxword.td0"
if [ -f "$td0" ]; then
  cp "$td0" read.td0 && chmod u+w read.td0
  sh "$utrdos" list read.td0 | grep -Eq '^-r--r--r-- .* ploader\.C$' || fail "a TD0 image does not list read-only"
  out="$(sh "$utrdos" copyin read.td0 new.C pc.bin 2>&1)" && fail "copyin into a TD0 image worked"
  grep -q 'TD0 images are read-only' <<<"$out" || fail "copyin into TD0: $out"
  cmp -s read.td0 "$td0" || fail "the TD0 image changed"
else
  echo "(no test material at $testdata: the TD0 image is not tried)"
fi

leftovers="$(find "$TMPDIR" -mindepth 1)"
[ -z "$leftovers" ] || fail "the helper left temporary files: $leftovers"
exit "$failed"
