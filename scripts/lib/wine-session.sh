# Sourced by the scripts that run Windows programs. wine_session_start prepares one Wine prefix
# (created once, inside the build tree), keeps one persistent wineserver and one Xvfb display for
# the run; wine_session_stop, installed as an EXIT trap, leaves nothing running.

wine_env() {  # prefix
  # Wine refuses a relative prefix, and the tests run from other folders than the caller.
  export WINEPREFIX=$(realpath -m "$1")
  export WINEDEBUG=${WINEDEBUG:--all}
  # No Mono or Gecko: these machines have no network and the download offer would hang.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEARCH=win64
}

# Creates the prefix on first use. A crashing test program must end with a backtrace on the
# console, not wait for someone to close Wine's crash dialog.
wine_prefix_ensure() {
  [ -f "$WINEPREFIX/.varnel-ready" ] && return 0
  echo "wine: creating prefix $WINEPREFIX (takes a few seconds, once)" >&2
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.varnel-ready"
}

_xvfb_pid=

wine_session_start() {  # prefix
  wine_env "$1"
  wine_prefix_ensure
  # A caller with an EXIT trap of its own (the end-to-end library's) stops the session there.
  [ -n "$(trap -p EXIT)" ] || trap wine_session_stop EXIT
  if [ -z "${DISPLAY:-}" ] || [ "${VARNEL_OWN_DISPLAY:-1}" = 1 ]; then
    # Xvfb picks a free display number itself and writes it out once it listens: sessions that
    # start side by side cannot end up on one display (chosen from outside, the number's lock
    # went to one of them while the others took its socket for their own, and the windows of
    # one session then showed on another's display, which vanished as that session ended).
    local number
    number=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
    _xvfb_pid=$!
    for _ in $(seq 300); do
      grep -q '^[0-9][0-9]*$' "$number" 2>/dev/null && break
      kill -0 "$_xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    if ! grep -q '^[0-9][0-9]*$' "$number" 2>/dev/null; then
      rm -f "$number"
      kill "$_xvfb_pid" 2>/dev/null
      _xvfb_pid=
      echo "wine: could not start Xvfb" >&2
      return 1
    fi
    export DISPLAY=":$(cat "$number")"
    rm -f "$number"
  fi
  # The display comes first: the background services started here (explorer among them) keep
  # the display they found, and without one no program of the session can create a window.
  wineserver -p >/dev/null 2>&1 &
  # Start Wine's background services now, detached from our output: started later by a test,
  # they would inherit ctest's pipe and keep ctest waiting until they exit.
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

wine_session_stop() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$_xvfb_pid" ]; then
    kill "$_xvfb_pid" 2>/dev/null || true
    wait "$_xvfb_pid" 2>/dev/null || true
    _xvfb_pid=
  fi
}
