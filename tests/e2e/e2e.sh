#!/usr/bin/env bash
# End-to-end: the installed window program in a real X session (Xvfb), driven by the keyboard
# and the mouse as a person would. Usage: e2e.sh BUILD_DIR settings|merge-unlock
set -euo pipefail
build_dir=$1
scenario=$2

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/app.log" ] && cat "$work/app.log" >&2
  # A picture of the screen at the failure, for whoever reads the log.
  [ -n "${RUX_E2E_SCREENSHOT:-}" ] && [ -n "${DISPLAY:-}" ] && import -window root "$RUX_E2E_SCREENSHOT"
  exit 1
}

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
app="$work/prefix/bin/rux-files-merger"
[ -x "$app" ] || fail "the program was not installed"

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$XDG_CONFIG_HOME/Rux Files Merger"
ini="$XDG_CONFIG_HOME/Rux Files Merger/Rux Files Merger.ini"
unset QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb

start_x() {
  exec 3< <(Xvfb -displayfd 1 -screen 0 1280x900x24 -nolisten tcp 2>/dev/null & echo "pid $!")
  read -r -u 3 line; xvfb_pid=${line#pid }
  read -r -u 3 display || fail "Xvfb did not start"
  export DISPLAY=":$display"
}

start_app() { # folder to start in
  (cd "$1" && exec "$app" >"$work/app.log" 2>&1) &
  app_pid=$!
  xdotool search --sync --onlyvisible --name '^Rux Files Merger$' >/dev/null \
    || fail "the main window did not appear"
  sleep 0.5
}

wait_for_window() { # title
  for _ in $(seq 1 100); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 && { sleep 0.3; return 0; }
    sleep 0.1
  done
  fail "window '$1' did not appear"
}

wait_until_gone() { # title
  for _ in $(seq 1 100); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || { sleep 0.2; return 0; }
    sleep 0.1
  done
  fail "window '$1' did not close"
}

wait_for_file() {
  for _ in $(seq 1 100); do [ -e "$1" ] && return 0; sleep 0.1; done
  fail "$1 did not appear"
}

wait_for_exit() {
  for _ in $(seq 1 100); do kill -0 "$app_pid" 2>/dev/null || { app_pid=""; return 0; }; sleep 0.1; done
  fail "the program did not end"
}

key() { xdotool key --clearmodifiers "$@"; sleep 0.3; }
# With no window manager nobody moves the keyboard focus back after a box closes.
focus() { xdotool search --onlyvisible --name "^$1\$" windowfocus --sync; sleep 0.2; }
# Places inside the main window: it opens at the screen's top left corner with no window manager.
click_file_list_first_row() { xdotool mousemove 60 337 click 1; sleep 0.3; }
click_recursive_box() { xdotool mousemove 240 285 click 1; sleep 0.3; }

setting() { # section key
  awk -v section="[$1]" -v key="$2" '
    $0 == section { inside = 1; next }
    /^\[/ { inside = 0 }
    inside && index($0, key "=") == 1 { print substr($0, length(key) + 2) }' "$ini"
}

expect_setting() {
  local actual
  actual=$(setting "$1" "$2")
  [ "$actual" = "$3" ] || fail "$1/$2 is '$actual', expected '$3'"
}

scenario_settings() {
  local folder="$HOME/work"
  mkdir -p "$folder"
  echo a > "$folder/a.txt"
  printf '[main_form]\npattern=*.t?t\n' > "$ini"
  start_x
  start_app "$folder"
  click_file_list_first_row
  echo new > "$folder/new.txt"
  key ctrl+e
  key End
  key ctrl+x
  wait_for_exit
  expect_setting main_form drive /
  expect_setting main_form dir "$folder"
  expect_setting main_form file new.txt
  expect_setting main_form pattern '*.t?t'
}

scenario_merge_unlock() {
  local data="$HOME/data" restored="$HOME/restored"
  mkdir -p "$data/sub"
  printf 'hello\n' > "$data/x.txt"
  printf 'world\n' > "$data/sub/y.txt"
  cat > "$ini" <<INI
[merge_form]
name=box
savepath=$data/box.rux
seal=0

[unlock_form]
dir_to_export=$restored
INI
  start_x
  start_app "$data"
  click_recursive_box
  key ctrl+d
  key ctrl+m
  wait_for_window "Merge Files"
  key alt+o
  wait_for_file "$data/box.rux"
  key Return
  wait_until_gone "Merge Files"
  focus "Rux Files Merger"
  [ "$(stat -c %a "$data/box.rux")" = 600 ] || fail "the container is not owner-only"

  click_file_list_first_row
  key ctrl+e
  key Home
  key ctrl+u
  wait_for_window "Enter Password"
  key Return
  wait_for_window "Unlocked Files"
  key alt+e
  key Return
  wait_for_file "$restored/sub/y.txt"
  sleep 0.5
  focus "Unlocked Files"
  key alt+d
  wait_until_gone "Unlocked Files"
  focus "Rux Files Merger"
  key ctrl+x
  wait_for_exit
  cmp "$data/x.txt" "$restored/x.txt" || fail "x.txt differs"
  cmp "$data/sub/y.txt" "$restored/sub/y.txt" || fail "sub/y.txt differs"
  expect_setting unlock_form dir_to_export "$restored"
}

case $scenario in
  settings) scenario_settings ;;
  merge-unlock) scenario_merge_unlock ;;
  *) fail "unknown scenario $scenario" ;;
esac
echo "e2e $scenario: ok"
