#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a few seconds:
# scripts/fuzz.sh [SECONDS]
#
# Each target starts from a seed corpus made of the real test material beside the
# repository (disk images, archive files, CP/M programs), when it is there, so that
# the first inputs already reach deep into the code. Leak detection is on. Targets
# run side by side, a few at a time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-15}"
testdata="${TOL_TESTDATA:-$root/../shared/testdata}"
build="$root/build-fuzz"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTOL_FUZZ=ON -DTOL_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target fuzz_all

# seeds NAME: the folders of real material that suit a target (printed one a line).
seeds() {
  local t="$testdata/trdos" c="$testdata/cpm"
  case "$1" in
    fuzz_trvol|fuzz_trd_image) echo "$t/images"; echo "$t/fresh" ;;
    fuzz_format*) echo "$t/formats"; echo "$t/scl" ;;
    fuzz_archive) echo "$t/archives" ;;
    fuzz_cpu8080|fuzz_vandor) echo "$c/cputests"; echo "$c/cpm22" ;;
    fuzz_z80*) echo "$c/z80"; echo "$c/illegal" ;;
    fuzz_dosfcb) echo "$c/cpm22" ;;
    fuzz_tape) echo "$testdata/tape" ;;
  esac
  # Seeds of our own: tests/*/fuzz_seeds/TARGET/
  find "$root/tests" -type d -path "*/fuzz_seeds/$1" 2>/dev/null
}

# prepare NAME SEEDDIR: copies the seed files that fit a target's input layout into
# SEEDDIR (inside the build tree; the test material itself is never written).
prepare() {
  local name="$1" out="$2" dir f
  rm -rf "$out"
  mkdir -p "$out"
  while IFS= read -r dir; do
    [ -d "$dir" ] || continue
    for f in "$dir"/*; do
      [ -f "$f" ] || continue
      case "$f" in *.txt|*.md|*.MAC|*.ASM|*.BAS) continue ;; esac
      case "$name" in
        # An empty fault list (a NUL) before the image bytes.
        fuzz_trd_image) { printf '\0'; cat "$f"; } >"$out/$(basename "$f")" ;;
        # Mode 0 (the input is the whole image file), geometry 80x2.
        fuzz_trvol) { printf '\0\0'; cat "$f"; } >"$out/$(basename "$f")" ;;
        *) cp "$f" "$out/" ;;
      esac
    done
  done < <(seeds "$name")
}

# run_one FUZZER: runs one target; its log is kept beside it, its findings in the build tree.
run_one() {
  local f="$1" name corpus seed
  name="$(basename "$f")"
  corpus="$build/corpus/$name"
  seed="$build/seeds/$name"
  mkdir -p "$corpus"
  prepare "$name" "$seed"
  # -timeout makes an input that runs for more than 10 s a finding; the outer timeout
  # keeps a fuzzer that overruns its time from holding up the run.
  if ASAN_OPTIONS=detect_leaks=1 timeout --kill-after=10 $((secs * 4 + 60)) \
      "$f" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=1048576 \
      -artifact_prefix="$build/$name-" "$corpus" "$seed" >"$build/$name.log" 2>&1; then
    echo "-- $name: $(grep -Eo 'cov: [0-9]+' "$build/$name.log" | tail -1), $(find "$corpus" -type f | wc -l) corpus files"
  else
    echo "-- $name FAILED"
    tail -40 "$build/$name.log"
    return 1
  fi
}
export -f run_one prepare seeds
export build secs testdata root

shopt -s nullglob
targets=()
for f in "$build"/fuzz/*; do
  [ -x "$f" ] && targets+=("$f")
done
if ((${#targets[@]} == 0)); then
  echo "(no fuzz targets yet)"
  exit 0
fi
[ -d "$testdata" ] || echo "(no test material at $testdata: the targets start without seeds)"
parallel="$(( $(nproc 2>/dev/null || echo 2) / 2 ))"
((parallel < 1)) && parallel=1
echo "-- ${#targets[@]} targets, ${secs}s each, $parallel at a time"
printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one "$1"' _ {}
