# Sourced by the GUI end-to-end tests, the wizard benchmark and scripts/screenshots: finding the
# wizard's windows on the X display and pressing its keys with xdotool. The windows are found by
# their names: the frame shows the page title (the projects set page_title_in_frame), message
# boxes the setup title.
#
# Nothing here waits a fixed time: a step is over once the frame's caption names the page it
# leads to, and a message box is answered once it is there. A page sets the caption while it is
# made, and the keys pressed then are read only when it is whole (the thread reads its input
# after the page's creation), so the caption is a sound sign that the page takes keys. Every
# wait is generous (VARNEL_WIZARD_TIMEOUT, 60 s) for a loaded machine, and says what did not
# appear when it gives up.

wiz_timeout=${VARNEL_WIZARD_TIMEOUT:-60}

_now_ns() { date +%s%N; }

# win_find NAME [SECONDS] [EXCLUDE] [INTERVAL]: prints the id of a window named exactly NAME
# (other than the ids listed in EXCLUDE), waiting for it to appear, looking every INTERVAL
# seconds (0.1). A message box just answered stays on the display for some 2 s (Wine waits for
# a window manager that this display does not have), so the box that follows it is found by
# leaving the answered one out.
win_find() {
  local name=$1 seconds=${2:-$wiz_timeout} exclude=${3:-} interval=${4:-0.1} id end
  end=$(($(_now_ns) + seconds * 1000000000))
  while :; do
    for id in $(xdotool search --name "^${name}\$" 2>/dev/null); do
      case " $exclude " in *" $id "*) ;; *) echo "$id"; return 0 ;; esac
    done
    [ "$(_now_ns)" -lt "$end" ] || break
    sleep "$interval"
  done
  echo "no window \"$name\" appeared within $seconds s" >&2
  return 1
}

# win_wait_name ID NAME [SECONDS] [INTERVAL]: waits until window ID is named NAME (the frame
# changing page).
win_wait_name() {
  local id=$1 name=$2 seconds=${3:-$wiz_timeout} interval=${4:-0.1} end
  end=$(($(_now_ns) + seconds * 1000000000))
  while :; do
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$name" ] && return 0
    [ "$(_now_ns)" -lt "$end" ] || break
    sleep "$interval"
  done
  echo "window $id is \"$(xdotool getwindowname "$id" 2>/dev/null)\", not \"$name\", after $seconds s" >&2
  return 1
}

# win_keys ID KEY...: presses the keys in window ID.
win_keys() {
  local id=$1
  shift
  xdotool key --window "$id" "$@" 2>/dev/null
}

# wiz_next ID KEY... NAME: presses the keys in window ID and waits until it is named NAME, the
# page they lead to.
wiz_next() {
  local id=$1 name=${*: -1}
  win_keys "$id" "${@:2:$#-2}" && win_wait_name "$id" "$name"
}

# wiz_answer NAME EXCLUDE KEY: answers the message box named NAME (a window other than the ids in
# EXCLUDE) with KEY; prints its id.
wiz_answer() {
  local box
  box=$(win_find "$1" "$wiz_timeout" "$2") || return 1
  echo "$box"
  win_keys "$box" "$3"
}

# wait_until WHAT COMMAND...: waits until the command succeeds (what the wizard has done, seen
# from outside), or says that WHAT did not happen.
wait_until() {
  local what=$1 end
  shift
  end=$(($(_now_ns) + wiz_timeout * 1000000000))
  until "$@" 2>/dev/null; do
    if [ "$(_now_ns)" -ge "$end" ]; then
      echo "$what: not within $wiz_timeout s" >&2
      return 1
    fi
    sleep 0.05
  done
}

# wiz_start RECORD SETUP [ARGUMENTS...]: starts the wizard in the background (for at most
# $e2e_timeout seconds, the end-to-end library's time for a program, 120 without it).
# Its exit code goes to RECORD.code and the errors that Wine reports to RECORD.log, so that a
# wizard that ends early (2: its windows could not be made) leaves Wine's reason behind.
wiz_start() {
  local record=$1
  shift
  rm -f "$record.code" "$record.log"
  (WINEDEBUG=fixme-all timeout "${e2e_timeout:-120}" wine "$@" </dev/null >/dev/null 2>"$record.log"; echo $? >"$record.code") &
  wiz_pid=$!
}

# wiz_exit_is CODE RECORD: waits for the wizard started by wiz_start to end; its exit code is
# CODE, or says which it was and what Wine reported last.
wiz_exit_is() {
  local code
  wait "$wiz_pid"
  code=$(cat "$2.code" 2>/dev/null)
  [ "$code" = "$1" ] && return 0
  echo "exit code ${code:-missing}, not $1; Wine's last errors:" >&2
  grep '^err:' "$2.log" | tail -3 >&2
  return 1
}

# win_type ID TEXT: types the text into the focused control of window ID.
win_type() { xdotool type --window "$1" --delay 20 "$2" 2>/dev/null; }

# shot FILE: a PNG of the whole display, once the windows have painted.
shot() {
  sleep 0.4
  import -window root "$1"
}
