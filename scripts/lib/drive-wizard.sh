# Sourced by the GUI end-to-end test and scripts/screenshots: finding the wizard's windows on the
# X display and pressing its keys with xdotool. The windows are found by their names: the frame
# shows the page title (the example sets page_title_in_frame), message boxes the setup title.

# win_find NAME [SECONDS] [EXCLUDE]: prints the id of a window named exactly NAME (other than
# the ids listed in EXCLUDE), waiting for it to appear.
win_find() {
  local name=$1 seconds=${2:-20} exclude=${3:-} id
  for _ in $(seq $((seconds * 10))); do
    for id in $(xdotool search --name "^${name}\$" 2>/dev/null); do
      case " $exclude " in *" $id "*) ;; *) echo "$id"; return 0 ;; esac
    done
    sleep 0.1
  done
  return 1
}

# win_wait_name ID NAME [SECONDS]: waits until window ID is named NAME (the frame changing page).
win_wait_name() {
  local id=$1 name=$2 seconds=${3:-20}
  for _ in $(seq $((seconds * 10))); do
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$name" ] && return 0
    sleep 0.1
  done
  echo "window $id is \"$(xdotool getwindowname "$id" 2>/dev/null)\", not \"$name\"" >&2
  return 1
}

# win_keys ID KEY...: presses the keys in window ID.
win_keys() {
  local id=$1
  shift
  xdotool key --window "$id" "$@" 2>/dev/null
}

# win_type ID TEXT: types the text into the focused control of window ID.
win_type() { xdotool type --window "$1" --delay 20 "$2" 2>/dev/null; }

# shot FILE: a PNG of the whole display, once the windows have painted.
shot() {
  sleep 0.4
  import -window root "$1"
}
