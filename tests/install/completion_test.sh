#!/usr/bin/env bash
# toldisk's bash completion, run the way bash runs it: commands, a command's options,
# image files, the names of an image's files, option values.
#   completion_test.sh BUILD_DIR SOURCE_DIR     (exit 77, a skip, without bash-completion)
set -uo pipefail
build="$1"; source="$2"
helpers=/usr/share/bash-completion/bash_completion
[ -f "$helpers" ] || { echo "skipped: bash-completion is not installed"; exit 77; }
# shellcheck disable=SC1090
source "$helpers"
source "$source/contrib/bash-completion/toldisk"
export PATH="$build/toldisk:$PATH"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp "$build/examples/demo.trd" disk.trd && chmod u+w disk.trd
: >notes.txt
mkdir sub

failed=0
# expect "LINE" WORD...: completing LINE offers exactly these words (in any order).
expect() {
  local line="$1"; shift
  COMP_LINE="$line"; COMP_POINT=${#line}
  read -ra COMP_WORDS <<<"$line"
  [[ "$line" == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _toldisk
  local got want
  got="$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')"
  want="$(printf '%s\n' "$@" | sort | tr '\n' ' ')"
  if [ "$got" != "$want" ]; then
    echo "FAIL: \"$line\" offers: $got; expected: $want"
    failed=1
  fi
}
expect "toldisk s" squeeze
expect "toldisk --v" --version
expect "toldisk ls --" --deleted --long --json --mc --help
expect "toldisk get --" --archive --tap --output --help
expect "toldisk info " disk.trd sub
expect "toldisk get disk.trd g" game.C
expect "toldisk get -o sub disk.trd g" game.C
expect "toldisk rm disk.trd " boot.B screen.C game.C hiscore.D empty.B
expect "toldisk format --geometry 4" 40D 40S
expect "toldisk put disk.trd n" notes.txt
exit "$failed"
