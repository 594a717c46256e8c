#!/usr/bin/env bash
# End-to-end test of DLL planting: DLLs named like system DLLs that are not KnownDLLs, planted
# beside SETUP.EXE (a downloads folder) and beside the installed UNINST.EXE, with Wine told to
# prefer a native copy found on the search path (WINEDLLOVERRIDES=NAME=n,b, which is what
# Windows does for such DLLs). Each planted DLL leaves a marker file when it is loaded; the
# programs must load none, in silent runs and with their windows.
#
# Runs as one ctest test of the Windows build; writes a GoogleTest-style report to
# $VARNEL_RESULTS_DIR/e2e-dll-planting.xml, which scripts/test counts. Leaves nothing running.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARNEL_BUILD:-$root/build}
results=${VARNEL_RESULTS_DIR:-$build/win32/test-results}
planted_dll=${VARNEL_PLANTED_DLL:?the planted DLL built by the Windows build}
work=$build/e2e-dll-planting
source "$root/scripts/lib/hello-setup.sh"
source "$root/scripts/lib/drive-wizard.sh"

e2e_suite=DllPlanting e2e_report=e2e-dll-planting
source "$root/scripts/lib/e2e.sh"

planted_names=(version comctl32 uxtheme dwmapi cryptbase profapi userenv shfolder riched20 msimg32 mpr)
native_first="$(IFS=,; echo "${planted_names[*]}")=n,b"

pristine=$work/pristine
prefix=$work/prefix
fresh_prefix() {
  e2e_session_fresh "$pristine" "$prefix"
}
c=$prefix/drive_c
app="$c/Program Files (x86)/Hello"

plant() {  # folder
  local name
  for name in "${planted_names[@]}"; do cp "$planted_dll" "$1/$name.dll"; done
}
markers() { (cd "$1" && ls -- *.loaded 2>/dev/null | tr '\n' ' '); }

planted() {  # command...: runs it with Wine loading a native copy of the planted names first
  WINEDLLOVERRIDES="$WINEDLLOVERRIDES;$native_first" "$@"
}

mkdir -p "$work"
hello_setup "$work/hello" || { echo "e2e-dll-planting: cannot build the Hello setup" >&2; exit 1; }

# --- Cases ---------------------------------------------------------------------------------------
case_begin SetupLoadsNothingFromItsFolder
fresh_prefix
downloads="$c/users/Public/Downloads"
mkdir -p "$downloads"
cp "$work/hello/setup/SETUP.EXE" "$downloads/"
plant "$downloads"
check "silent install exit code 0" test "$(planted e2e_run "$downloads/SETUP.EXE" /S)" = 0
check "installed" test -f "$app/hello.exe"
check "no planted DLL loaded by the silent run: $(markers "$downloads")" test -z "$(markers "$downloads")"
# The wizard loads what windows need (common controls, themes): it is left on its first page.
planted e2e_wine "$downloads/SETUP.EXE" &
check "wizard shown" win_find Welcome 20
sleep 1
check "no planted DLL loaded by the wizard: $(markers "$downloads")" test -z "$(markers "$downloads")"
case_end

case_begin UninstallProgramLoadsNothingFromItsFolder
fresh_prefix
check "installed" test "$(e2e_run "$work/hello/setup/SETUP.EXE" /S)" = 0
plant "$app"
# Its confirmation first, answered No: the program's windows without removing anything.
planted e2e_wine "$app/UNINST.EXE" &
gui=$!
if id=$(win_find "Hello Uninstall" 20); then
  sleep 0.5
  xdotool key --window "$id" Escape
else
  check "confirmation shown" false
fi
wait "$gui"
check "no planted DLL loaded by the uninstaller's windows: $(markers "$app")" test -z "$(markers "$app")"
check "silent uninstall exit code 0" test "$(planted e2e_run "$app/UNINST.EXE" /S)" = 0
check "uninstalled" test ! -e "$app/hello.exe"
check "no planted DLL loaded by the silent uninstall: $(markers "$app")" test -z "$(markers "$app")"
case_end

e2e_session_end
write_report
