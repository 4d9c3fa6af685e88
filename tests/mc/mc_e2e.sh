#!/usr/bin/env bash
# The real Midnight Commander, in a real terminal (tmux), with the utrdos helper and the
# extension lines of contrib/mc: F3 on an image shows its catalogue, Enter opens it, F3
# views a file, F5 copies one out and one in, F6 renames, F8 deletes; the same on an SCL
# image; a TD0 image (from the shared test material, where present) refuses changes with
# a message in mc's error window. Each result is checked with toldisk.
#   mc_e2e.sh BUILD_DIR SOURCE_DIR TESTDATA_DIR
# Exit status 77 (a skip) where mc or tmux is not installed.
set -euo pipefail
build="$1"; source="$2"; testdata="$3"
export LC_ALL=C.UTF-8
skip() { echo "skipped: $*"; exit 77; }
command -v mc >/dev/null 2>&1 || skip "Midnight Commander is not installed (apt-get install mc)"
command -v tmux >/dev/null 2>&1 || skip "tmux is not installed"
toldisk="$build/toldisk/toldisk"

dir="$(mktemp -d)"
socket="utrdos-e2e-$$"
tm() { tmux -L "$socket" "$@"; }
cleanup() {
  tm kill-server >/dev/null 2>&1 || true
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"
  rm -rf "$dir"
}
trap cleanup EXIT
screen() { tm capture-pane -p -t app; }
fail() {
  echo "FAIL: $*" >&2
  echo "--- screen:" >&2
  screen >&2 || true
  exit 1
}
# Every wait below gives up after this many seconds: mc and the helper are slow on a
# loaded machine, and a wait counted in rounds ends too soon there.
patience=40
# wait_for TEXT: until the screen shows TEXT, then until it stands still.
wait_for() {
  local s end=$((SECONDS + patience))
  while ((SECONDS < end)); do
    s="$(screen)"
    if [[ "$s" == *"$1"* ]]; then
      sleep 0.1
      [[ "$(screen)" == "$s" ]] && return 0
    fi
    sleep 0.05
  done
  fail "waited for \"$1\""
}
# select NAME left|right: moves the cursor of that panel (the active one) onto NAME, as
# its mini status line shows (UP--DIR for ..).
select_file() {
  local name="$1" side="$2" i line end
  tm send-keys -t app Home
  settle
  for ((i = 0; i < 30; i++)); do
    line="$(status_line)"
    if [ "$name" = .. ]; then
      if [ "$side" = left ]; then [[ "$line" == "│UP--DIR "* ]] && return 0
      else [[ "$line" == *"││UP--DIR "* ]] && return 0; fi
    elif [ "$side" = left ]; then [[ "$line" == "│ $name "* ]] && return 0
    else [[ "$line" == *"││ $name "* ]] && return 0; fi
    # One step at a time: the next key only once mc has shown this one, so that a slow
    # mc cannot run past the name with keys sent ahead.
    tm send-keys -t app Down
    end=$((SECONDS + 5))
    while [ "$(status_line)" = "$line" ] && ((SECONDS < end)); do sleep 0.05; done
  done
  fail "no $name in the $side panel"
}
# until the screen stands still
settle() {
  local s end=$((SECONDS + patience))
  s="$(screen)"
  while ((SECONDS < end)); do
    sleep 0.15
    [ "$(screen)" = "$s" ] && return 0
    s="$(screen)"
  done
}
status_line() { screen | grep -A1 -m1 '^├' | tail -1; }
keys() { tm send-keys -t app "$@"; }
# wait_panel NAME left|right yes|no: until that panel lists NAME (or no longer does): mc
# rereads a panel when an operation has ended.
wait_panel() {
  local name="${1//./\\.}" side="$2" want="$3" pattern end=$((SECONDS + patience))
  if [ "$side" = left ]; then pattern="^│ $name +│"; else pattern="││ $name +│"; fi
  while ((SECONDS < end)); do
    if screen | grep -Eq "$pattern"; then [ "$want" = yes ] && return 0
    else [ "$want" = no ] && return 0; fi
    sleep 0.05
  done
  fail "the $side panel $( [ "$want" = yes ] && echo "does not list" || echo "still lists" ) $1"
}
# until FILE exists with SIZE bytes
wait_file() {
  local end=$((SECONDS + patience))
  while ((SECONDS < end)); do
    [ -f "$1" ] && [ "$(stat -c %s "$1")" = "$2" ] && return 0
    sleep 0.05
  done
  fail "$1 did not arrive with $2 bytes"
}
listing() { "$toldisk" ls --long "$1"; }
# until the disk's catalogue matches (or with "!" no longer matches) a pattern
wait_catalogue() {
  local image="$1" want="$2" pattern="$3" end=$((SECONDS + patience))
  while ((SECONDS < end)); do
    if listing "$image" | grep -Eq "$pattern"; then [ "$want" = yes ] && return 0
    else [ "$want" = no ] && return 0; fi
    sleep 0.05
  done
  fail "$image: catalogue $( [ "$want" = yes ] && echo without || echo still with ) /$pattern/: $(listing "$image")"
}

# A private home with the helper and the documented extension lines, and the disks.
home="$dir/home"; work="$dir/work"; pc="$dir/pc"
mkdir -p "$home/.config/mc" "$home/.local/share/mc/extfs.d" "$work" "$pc" "$dir/tmp"
ln -s "$source/contrib/mc/utrdos" "$home/.local/share/mc/extfs.d/utrdos"
{
  printf '[mc.ext.ini]\nVersion=4.0\n\n'
  cat "$source/contrib/mc/mc.ext.ini"
  printf '\n[Default]\nOpen=\nView=\n'
} >"$home/.config/mc/mc.ext.ini"
printf '[Midnight-Commander]\nconfirm_exit=false\nauto_save_setup=false\nuse_internal_view=true\n' \
  >"$home/.config/mc/ini"
cp "$build/examples/demo.trd" "$work/disk.trd"
chmod u+w "$work/disk.trd"
printf 'VIEWED INSIDE MC\n' >"$dir/notes.C"
"$toldisk" put "$work/disk.trd" "$dir/notes.C" 2>/dev/null
"$toldisk" convert --force "$work/disk.trd" "$work/disk.scl" 2>/dev/null
printf 'HELLO FROM THE PC SIDE\n' >"$pc/hello.C"
td0="$testdata/trdos/formats/zxword.td0"
if [ -f "$td0" ]; then
  cp "$td0" "$work/read.td0"
  chmod u+w "$work/read.td0"
fi

cat >"$dir/run.sh" <<EOF
export HOME='$home' XDG_CONFIG_HOME='$home/.config' XDG_DATA_HOME='$home/.local/share'
export XDG_CACHE_HOME='$home/.cache' PATH='$build/toldisk':"\$PATH" LANG=C.UTF-8
export TMPDIR='$dir/tmp' MC_TMPDIR='$dir/tmp'  # mc keeps its temporary directory (mc-USER) there
unset LC_ALL MC_SID
exec mc -u '$work' '$pc'
EOF
tm -f /dev/null start-server \; set -g default-terminal screen \; set -g remain-on-exit on \; \
  new-session -d -s app -x 80 -y 25 "sh '$dir/run.sh'"
wait_for "disk.trd"

# F3 on the image: its catalogue.
select_file disk.trd left
keys F3
wait_for "Title: DEMO"
keys q
wait_for "6RenMov"

# Enter: the image as a directory; F3 on a file of it.
select_file disk.trd left
keys Enter
wait_for "disk.trd/utrdos://"
wait_for "notes.C"
select_file notes.C left
keys F3
wait_for "VIEWED INSIDE MC"
keys q
wait_for "6RenMov"

# F5: a file out to the PC panel, byte for byte what toldisk takes out.
select_file game.C left
keys F5
wait_for "to:"
keys Enter
wait_file "$pc/game.C" 12000
wait_panel game.C right yes
"$toldisk" get -o "$dir/game.expected" "$work/disk.trd" game.C
cmp -s "$pc/game.C" "$dir/game.expected" || fail "game.C came out changed"

# F5 in the other direction: a PC file into the image.
keys Tab
select_file hello.C right
keys F5
wait_for "to:"
keys Enter
wait_catalogue "$work/disk.trd" yes '^hello +<C> +1 +start +0 +length +23 '
wait_panel hello.C left yes
"$toldisk" get -o "$dir/hello.back" "$work/disk.trd" hello.C
cmp -s "$pc/hello.C" "$dir/hello.back" || fail "hello.C went in changed"

# F6: a rename inside the image keeps the start address.
keys Tab
select_file screen.C left
keys F6
wait_for "to:"
keys -l moved.C
keys Enter
wait_catalogue "$work/disk.trd" yes '^moved +<C> +27 +start 16384 +length  6912'
wait_catalogue "$work/disk.trd" no '^screen '
wait_panel moved.C left yes
wait_panel screen.C left no

# F8: a delete.
select_file boot.B left
keys F8
wait_for "Delete file"
keys Enter
wait_catalogue "$work/disk.trd" no '^boot '
wait_panel boot.B left no

# The SCL image: in, and a file copied in.
select_file .. left
keys Enter
select_file disk.scl left
keys Enter
wait_for "disk.scl/utrdos://"
wait_for "game.C"
keys Tab
select_file hello.C right
keys F5
wait_for "to:"
keys Enter
wait_catalogue "$work/disk.scl" yes '^hello +<C> +1 '
wait_panel hello.C left yes
keys Tab

# A TD0 image is read-only: mc shows why, the image stays as it was.
if [ -f "$work/read.td0" ]; then
  before="$(listing "$work/read.td0")"
  select_file .. left
  keys Enter
  select_file read.td0 left
  keys Enter
  wait_for "read.td0/utrdos://"
  wait_for "ploader.C"
  keys Tab
  select_file hello.C right
  keys F5
  wait_for "to:"
  keys Enter
  wait_for "TD0 images are read-only"
  keys Enter
  [ "$(listing "$work/read.td0")" = "$before" ] || fail "the TD0 image changed"
  cmp -s "$work/read.td0" "$td0" || fail "the TD0 image file changed"
else
  echo "(no test material at $testdata: the TD0 image is not tried)"
fi

# A refused copy may leave more than one message behind on a slow machine, and F10 then
# closes a message instead: it is sent again until mc has gone.
end=$((SECONDS + patience))
next=0
while ((SECONDS < end)); do
  [ "$(tm display -p -t app '#{pane_dead}' 2>/dev/null)" = 1 ] && break
  if ((SECONDS >= next)); then
    keys F10
    next=$((SECONDS + 3))
  fi
  sleep 0.05
done
[ "$(tm display -p -t app '#{pane_dead}')" = 1 ] || fail "mc did not end on F10"
echo "mc opened, viewed, copied out and in, renamed and deleted through utrdos"
