#!/usr/bin/env bash
# End-to-end tests of the uninstall program: the Hello example (examples/hello) built with
# varnel, installed silently under Wine in a prefix of its own, then removed by the installed
# UNINST.EXE, silently and through its windows (driven with xdotool). Checks the prefix against
# a snapshot taken before the installation: files, registry values, the INI entry, shortcuts,
# the font, SharedDLLs counts, the self-registration marker.
#
# Runs as one ctest test of the Windows build; writes a GoogleTest-style report to
# $VARNEL_RESULTS_DIR/e2e-uninstall.xml, which scripts/test counts. Leaves nothing running.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARNEL_BUILD:-$root/build}
results=${VARNEL_RESULTS_DIR:-$build/win32/test-results}
work=$build/e2e-uninstall
shots=$work/shots
source "$root/scripts/lib/hello-setup.sh"
source "$root/scripts/lib/drive-wizard.sh"

e2e_suite=Uninstall e2e_report=e2e-uninstall
source "$root/scripts/lib/e2e.sh"

# --- The prefix ----------------------------------------------------------------------------------
# A pristine prefix is made once, with a home of its own (Wine would otherwise link the Desktop
# and other user folders to $HOME) and without menu building; each case runs in a copy of it.
pristine=$work/pristine
prefix=$work/prefix
fresh_prefix() {
  e2e_session_fresh "$pristine" "$prefix"
}

c=$prefix/drive_c
app="$c/Program Files (x86)/Hello"
desktop() { ls -d "$c"/users/*/Desktop | grep -v /Public/ | head -1; }
programs() { find "$c" -ipath '*/Start Menu/Programs' -type d | grep -v -i public | head -1; }
# A machine-wide installation's shortcuts: on the all-users desktop and Start menu.
common_desktop=$c/users/Public/Desktop
common_programs="$c/ProgramData/Microsoft/Windows/Start Menu/Programs"

shared_key='HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs'
fonts_key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Hello'
dir_key='HKLM\Software\Varnel Examples\Hello'
module='C:\windows\system32\hellocom.dll'

install() { e2e_run "$setup" /S; }

snapshot() {  # file: the prefix's files (less the temporary and Wine's own caches) with sizes
  (cd "$c" && find . \( -path './users/*/Temp' -o -path './users/*/AppData/Local/Temp' \) -prune -o -print |
    grep -v -i -e '/temp/' -e 'wine_gecko' | sort) >"$1"
}

ini_value() { sed -n "s/^$2=//p" "$c/windows/hello.ini" 2>/dev/null | tr -d '\r'; }

# --- Build ---------------------------------------------------------------------------------------
mkdir -p "$work" "$shots"
hello_setup "$work/hello" || { echo "e2e-uninstall: cannot build the Hello setup" >&2; exit 1; }
setup=$work/hello/setup/SETUP.EXE

# --- Cases ---------------------------------------------------------------------------------------
case_begin SilentUninstallLeavesThePrefixAsItWas
fresh_prefix
snapshot "$work/before.txt"
check "installed" test "$(install)" = 0
check "uninstall program installed" test -f "$app/UNINST.EXE"
check "its log beside it" test -s "$app/UNINST.DAT"
check "the program as the setup carries it" bash -c "rm -rf '$work/x' && '$build/bin/varnel' extract '$setup' -d '$work/x' >/dev/null && cmp '$work/x/UNINST.EXE' '$app/UNINST.EXE'"
check "module registered" reg_has 'HKCU\Software\Varnel Hello' Registered
check "shared count 1" test "$(reg_value "$shared_key" "$module")" = 0x1
echo "my notes" >"$app/notes.txt"
mkdir -p "$app/My Data" && echo "more" >"$app/My Data/keep.txt"
check "uninstall exit code 0" test "$(e2e_run "$app/UNINST.EXE" /S)" = 0
check "original deleted" wait_gone "$app/UNINST.EXE"
sleep 0.5
for f in hello.exe readme.txt hellocom.dll; do check "$f gone" test ! -e "$app/$f"; done
check "user file stays" test -f "$app/notes.txt"
check "user folder stays" test -f "$app/My Data/keep.txt"
check "shared module gone" test ! -e "$c/windows/syswow64/hellocom.dll"
check "SharedDLLs value gone" not reg_has "$shared_key" "$module"
check "font file gone" test ! -e "$c/windows/Fonts/DejaVuSans.ttf"
check "Fonts value gone" not reg_has "$fonts_key" "DejaVu Sans (TrueType)"
check "DllUnregisterServer ran" reg_has 'HKCU\Software\Varnel Hello' Unregistered
check "desktop shortcut gone" test ! -e "$common_desktop/Hello.lnk"
check "group folder gone" test ! -e "$common_programs/Hello"
check "Programs folder stays" test -d "$common_programs"
check "uninstall key gone" not key_exists "$uninstall_key"
check "directory value gone" not key_exists "$dir_key"
check "INI entry gone" test -z "$(ini_value Hello InstallDir)"
snapshot "$work/after.txt"
# Apart from the user's files, the files are those of before.
diff "$work/before.txt" "$work/after.txt" | grep '^[<>]' >"$work/diff.txt"
check "no file left behind but the user's: $(tr '\n' ' ' <"$work/diff.txt")" \
  test "$(grep -v -e 'Hello/notes.txt$' -e 'Hello/My Data' -e 'Hello$' "$work/diff.txt")" = ""
case_end

case_begin ReinstallCountsTheSharedModuleOnce
fresh_prefix
check "first install" test "$(install)" = 0
check "second install" test "$(install)" = 0
check "shared count still 1" test "$(reg_value "$shared_key" "$module")" = 0x1
check "uninstall exit code 0" test "$(e2e_run "$app/UNINST.EXE" /S)" = 0
check "installation directory gone" wait_gone "$app"
check "shared module gone" test ! -e "$c/windows/syswow64/hellocom.dll"
check "SharedDLLs value gone" not reg_has "$shared_key" "$module"
# Nothing of the uninstaller stays in the temporary folder: its copy went when it ended, the
# emptied private folder goes at the next start of a setup.
temp=$(ls -d "$c"/users/*/Temp | head -1)
check "no copy left: $(ls "$temp"/VarnelUninstall* 2>/dev/null | tr '\n' ' ')" \
  test -z "$(find "$temp" -iname '_inst*.exe')"
check "setup starts again" test "$(install)" = 0
check "no private folder left: $(ls -d "$temp"/VarnelUninstall* 2>/dev/null | tr '\n' ' ')" \
  test -z "$(ls -d "$temp"/VarnelUninstall* 2>/dev/null)"
case_end

case_begin SharedModuleThatWasThereStays
fresh_prefix
cp "$work/hello/project/hellocom.dll" "$c/windows/syswow64/hellocom.dll"
check "installed" test "$(install)" = 0
check "shared count 2: the earlier owner's and ours" test "$(reg_value "$shared_key" "$module")" = 0x2
check "uninstall exit code 0" test "$(e2e_run "$app/UNINST.EXE" /S)" = 0
check "installation directory gone" wait_gone "$app"
check "shared module stays" test -f "$c/windows/syswow64/hellocom.dll"
check "shared count back to 1" test "$(reg_value "$shared_key" "$module")" = 0x1
case_end

edit_log() { python3 "$root/tests/e2e/edit_log.py" "$app/UNINST.DAT" "$@"; }

case_begin DamagedLogRemovesNothing
fresh_prefix
check "installed" test "$(install)" = 0
# One byte of every record changed at its start, middle and end: the chain no longer reads, or
# its checksum no longer matches. Each is refused as a whole, and so is no log at all.
cp "$app/UNINST.DAT" "$work/UNINST.sound"
while read -r tag start end; do
  for at in $start $(((start + end) / 2)) $((end - 1)); do
    cp "$work/UNINST.sound" "$app/UNINST.DAT"
    edit_log flip "$at"
    check "record $tag, byte $at changed: exit code 1" test "$(e2e_run "$app/UNINST.EXE" /S)" = 1
  done
done < <(edit_log records)
rm "$app/UNINST.DAT"
check "no log: exit code 1" test "$(e2e_run "$app/UNINST.EXE" /S)" = 1
sleep 1
for f in UNINST.EXE hello.exe readme.txt; do check "$f stays" test -f "$app/$f"; done
check "uninstall key stays" key_exists "$uninstall_key"
check "shared count unchanged" test "$(reg_value "$shared_key" "$module")" = 0x1
check "desktop shortcut stays" test -f "$common_desktop/Hello.lnk"
case_end

case_begin HandAddedEntriesAreRefused
fresh_prefix
check "installed" test "$(install)" = 0
startup=$(find "$c/users" -ipath '*/Start Menu/Programs/Startup' -type d | grep -v -i public | head -1)
echo "link" >"$startup/Mine.lnk"
user=$(basename "$(dirname "$(desktop)")")
startup_win="C:\\users\\$user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"
# What the user and another product keep where the engine also puts files and links, and a Run
# value and a system.ini entry holding what the log will claim this installation wrote.
echo "link" >"$(desktop)/Mine.lnk"
mkdir -p "$(programs)/Other Product" && echo "link" >"$(programs)/Other Product/Other.lnk"
echo "not a font of ours" >"$c/windows/Fonts/VarnelNever.ttf"
printf '[VarnelVictim]\r\nshell=theirs.exe\r\n' >>"$c/windows/system.ini"
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
e2e_wine reg add "$run_key" /v VarnelVictim /d 'C:\theirs.exe' /f /reg:32
desktop_win="C:\\users\\$user\\Desktop"
victims=("$c/windows/win.ini" "$c/windows/system32/drivers/etc/hosts" "$c/windows/syswow64/version.dll"
         "$startup/Mine.lnk" "$(desktop)/Mine.lnk" "$(programs)/Other Product/Other.lnk"
         "$c/windows/Fonts/VarnelNever.ttf")
for v in "${victims[@]}"; do check "$(basename "$v") there before" test -f "$v"; done
# Entries in the form the engine writes, with a checksum that matches: outside the installation
# folder only what the uninstall program's own data names may go, whatever kind and created
# flags an entry claims.
edit_log add-file 'C:\windows' win.ini 0x10
edit_log add-file 'C:\windows' win.ini 0x28
edit_log add-file 'C:\windows\system32\drivers\etc' hosts 0x10
edit_log add-file 'C:\windows\system32' version.dll 0
edit_log add-file "$startup_win" Mine.lnk 0
edit_log add-file 'C:\windows\Fonts' VarnelNever.ttf 0x22
edit_log add-file "$desktop_win" Mine.lnk 0
edit_log add-shortcut "$startup_win" Mine.lnk
edit_log add-shortcut "${startup_win%\\Startup}\\Other Product" Other.lnk
edit_log add-registry 2 'Software\Microsoft\Windows\CurrentVersion\Run' VarnelVictim 'C:\theirs.exe'
edit_log add-ini 'C:\windows\system.ini' VarnelVictim shell theirs.exe
check "uninstall exit code 3: some entries skipped" test "$(e2e_run "$app/UNINST.EXE" /S)" = 3
check "installation directory gone" wait_gone "$app"
for v in "${victims[@]}"; do check "$(basename "$v") stays" test -f "$v"; done
check "Run value stays" test "$(reg_value "$run_key" VarnelVictim)" = 'C:\theirs.exe'
check "system.ini entry stays" grep -q '^shell=theirs.exe' "$c/windows/system.ini"
check "desktop shortcut of the product gone" test ! -e "$common_desktop/Hello.lnk"
case_end

case_begin LogWithoutItsChecksumIsRefused
fresh_prefix
check "installed" test "$(install)" = 0
edit_log drop-checksum
check "exit code 1" test "$(e2e_run "$app/UNINST.EXE" /S)" = 1
sleep 1
for f in UNINST.EXE hello.exe readme.txt; do check "$f stays" test -f "$app/$f"; done
check "uninstall key stays" key_exists "$uninstall_key"
case_end

case_begin UninstallThroughItsWindows
fresh_prefix
check "installed" test "$(install)" = 0
(e2e_run "$app/UNINST.EXE" >"$work/gui-code") &
gui=$!
# Confirmation, the question about the shared module (its count is 0 now), the outcome: three
# message boxes captioned with the uninstaller's title, answered with their default buttons.
n=0 answered=
for step in confirm shared done; do
  if id=$(win_find "Hello Uninstall" "$wiz_timeout" "$answered"); then
    shot "$shots/$((++n))-$step.png" 2>/dev/null
    win_keys "$id" Return
    answered+=" $id"
  else
    check "$step message shown" false
  fi
done
wait "$gui"
check "exit code 0" test "$(cat "$work/gui-code" 2>/dev/null)" = 0
check "installation directory gone" wait_gone "$app"
check "desktop shortcut gone" test ! -e "$common_desktop/Hello.lnk"
check "uninstall key gone" not key_exists "$uninstall_key"
case_end

e2e_session_end
write_report
