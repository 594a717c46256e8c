# Sourced after scripts/lib/wine-session.sh by the end-to-end tests, the demo, the screenshots and
# the bench: Wine prefixes in which a setup installs for real without touching the machine's home.
#
# Wine links a new prefix's Desktop, Documents and other user folders to $HOME and turns every
# shortcut into a menu entry of the host (winemenubuilder). Here the prefix is created with a
# home of its own inside the build tree, and menu building is off, so an installation's
# shortcuts stay .lnk files inside the prefix where the tests read them.

e2e_wine_env() {  # prefix
  wine_env "$1"
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

# Every prefix of a build tree descends from one base prefix made by wineboot once per tree
# (build/e2e-base): a new end-to-end script then costs neither a wineboot nor another gigabyte
# of Wine's files. The base is made under a lock, since the scripts run side by side.
e2e_base_prefix() {
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  mkdir -p "${VARNEL_BUILD:-$root/build}"
  echo "$(cd "${VARNEL_BUILD:-$root/build}" && pwd)/e2e-base"
}

# e2e_prefix_boot PREFIX [ARCH]: wineboot into a new prefix, of 64-bit Windows (WoW64) or, with
# ARCH win32, of 32-bit Windows. The SharedDLLs key is made as Windows has it, so that use counts
# are kept.
e2e_prefix_boot() {
  local prefix=$1 arch=${2:-win64}
  rm -rf "$prefix" "$prefix.home"
  mkdir -p "$prefix" "$prefix.home"
  echo "e2e: creating prefix $prefix (takes a few seconds, once)" >&2
  (
    e2e_wine_env "$prefix"
    export HOME="$prefix.home" WINEARCH=$arch
    wineboot --init >/dev/null 2>&1 || true
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    wine reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs' /reg:32 /f >/dev/null 2>&1
    wineserver -w
  )
  # Folders that still point outside the prefix become real folders inside it.
  local user
  for user in "$prefix"/drive_c/users/*; do
    for link in "$user"/*; do
      if [ -L "$link" ]; then rm -f "$link"; mkdir -p "$link"; fi
    done
  done
  touch "$prefix/.varnel-ready"
}

# e2e_prefix_link FROM TO: TO becomes a copy of FROM that links FROM's files (over a gigabyte of
# DLLs that nothing writes) and copies only the registry files and the Windows directory's INI
# files, the only ones Wine writes in place.
e2e_prefix_link() {
  local from=$1 to=$2 reg
  rm -rf "$to"
  mkdir -p "$(dirname "$to")" "$to.home"
  cp -al "$from" "$to"
  for reg in "$from"/*.reg "$from"/drive_c/windows/*.ini; do
    [ ! -f "$reg" ] || cp --remove-destination "$reg" "$to/${reg#"$from"/}"
  done
}

# e2e_prefix_create PREFIX: a ready prefix, once (kept with a .varnel-ready mark).
e2e_prefix_create() {
  local prefix=$1 base
  [ -f "$prefix/.varnel-ready" ] && return 0
  base=$(e2e_base_prefix)
  (
    flock 9
    [ -f "$base/.varnel-ready" ] || e2e_prefix_boot "$base"
  ) 9>"$base.lock"
  [ "$prefix" = "$base" ] || e2e_prefix_link "$base" "$prefix"
}

# e2e_prefix32 PREFIX: a prefix of 32-bit Windows (WINEARCH=win32), made once; e2e_wine32 PREFIX
# PROGRAM ARGUMENTS... runs a program in it, as e2e_wine does in the session's prefix (on the
# session's display, with a wineserver of its own that the caller ends: wineserver -k in it).
e2e_prefix32() {
  [ -f "$1/.varnel-ready" ] || e2e_prefix_boot "$1" win32
}
e2e_wine32() {
  local prefix=$1
  shift
  (
    e2e_wine_env "$prefix"
    export HOME="$prefix.home" WINEARCH=win32
    e2e_wine "$@"
  )
}

# e2e_prefix_fresh PRISTINE WORK: WORK becomes a linked copy of the pristine prefix (created
# first when needed), so every run starts from the same state in a second.
e2e_prefix_fresh() {
  local pristine=$1 work=$2
  e2e_prefix_create "$pristine"
  e2e_prefix_link "$pristine" "$work"
}

# e2e_session_fresh PRISTINE PREFIX: the script's own Wine session moves to a fresh copy of the
# pristine prefix, with the prefix's own home. Only a session the script started itself is
# stopped (e2e_session_end): the caller's wineserver, of another prefix, keeps running.
e2e_session=0
e2e_session_fresh() {
  e2e_session_end
  e2e_prefix_fresh "$1" "$2" || return 1
  wine_session_start "$2" || return 1
  e2e_session=1
  e2e_wine_env "$2"
  export HOME="$1.home"
}
e2e_session_end() {
  [ "$e2e_session" = 1 ] && wine_session_stop
  e2e_session=0
}
