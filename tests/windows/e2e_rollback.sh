#!/usr/bin/env bash
# End-to-end tests of setups that stop part-way, under Wine in a prefix of their own: each stop
# point runs a real SETUP.EXE over an older installation (with a user's file and a read-only
# product file in it) and compares the prefix with a snapshot taken before: the installation
# folder (paths, bytes, write protection, times), the system and fonts folders, the shortcuts,
# the INI file and the registry keys the product touches. Then a silent upgrade killed with
# `wineserver -k` at several moments: every file is old or new, and the next run completes and
# leaves no temporary, backup or journal file; a killed run's journal in the earlier version's
# format is still recovered. Then journals planted in TEMP, the Windows folder and the journal
# folder before a setup and an uninstall: nothing outside the product changes and no planted
# DLL is loaded. Last, two setups of one product started together, again and again: one
# version installed whole, and an upgrade into another folder not stopped by its own lock.
#
# Runs as one ctest test of the Windows build; writes a GoogleTest-style report to
# $VARNEL_RESULTS_DIR/e2e-rollback.xml, which scripts/test counts. Leaves nothing running or mounted.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARNEL_BUILD:-$root/build}
results=${VARNEL_RESULTS_DIR:-$build/win32/test-results}
hold=${VARNEL_HOLD_FILE:-$build/win32/e2e-hold-file.exe}
planted_dll=${VARNEL_PLANTED_DLL:-$build/win32/planted.dll}
work=$build/e2e-rollback
shots=$work/shots
source "$root/scripts/lib/hello-setup.sh"
source "$root/scripts/lib/drive-wizard.sh"

e2e_suite=Rollback e2e_report=e2e-rollback
source "$root/scripts/lib/e2e.sh"

# --- The prefix and helpers -----------------------------------------------------------------------
pristine=$work/pristine
prefix=$work/prefix
small=$work/small-drive
e2e_session_fresh "$pristine" "$prefix" || exit 1
cleanup() {
  mountpoint -q "$small" 2>/dev/null && umount "$small"
  e2e_session_end
}
e2e_at_exit cleanup
c=$prefix/drive_c
mkdir -p "$shots"

# The registry keys the products touch.
keys=('"HKLM\Software\Varnel Examples" /s /reg:32'
      '"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall" /s /reg:32'
      '"HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs" /s /reg:32'
      '"HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts" /s /reg:32'
      '"HKCU\Software\Varnel Hello" /s /reg:64'
      '"HKCU\Software\Many" /s /reg:32'
      '"HKLM\System\CurrentControlSet\Control\Session Manager" /v PendingFileRenameOperations')

# snapshot FOLDER...: files (bytes, write protection, times) below the folders given and the
# product's places in the prefix (the system folder's other files by name and size), then the
# registry keys.
snapshot() {
  {
    e2e_files "$@"
    # The system and fonts folders' own files are linked into every prefix of the build tree,
    # and a restart in another prefix touches their times: only the product's own are compared
    # whole.
    e2e_files -w '^hellocom|\$\$' "$c/windows/syswow64"
    e2e_files -w '^dejavu|\$\$' "$c/windows/Fonts"
    local user
    for user in "$c"/users/*; do
      e2e_files "$user/Desktop" "$user/AppData/Roaming/Microsoft/Windows/Start Menu" "$user/AppData/Local/Temp"
    done
    e2e_files "$c/ProgramData/Microsoft/Windows/Start Menu"
    find "$c/windows" -maxdepth 1 -type f \( -name '*.ini' -o -name '*.jnl' \) -exec sha1sum {} + | sort -k2
  } | sed "s|$prefix||"
  e2e_keys "${keys[@]}"
}
# pending TEXT: a file rename or deletion at the restart names TEXT.
pending() {
  grep -qiF "$1" <<<"$(reg_value 'HKLM\System\CurrentControlSet\Control\Session Manager' PendingFileRenameOperations /reg:64)"
}
same_as() {  # file of an earlier snapshot, folders...: the prefix still looks like it
  snapshot "${@:2}" >"$1.now"
  diff "$1" "$1.now" >&2
}
leftovers() {  # folder: temporary and backup files below it, and journals anywhere
  find "$1" -name '*.$$*'
  find "$c/windows" "$c/ProgramData" -maxdepth 2 -iname 'varnel-*.jnl'
  find "$c/users" -maxdepth 4 -iname 'varnel-*.jnl' -not -name "$planted_name"
}
planted_name=none
none() { [ -z "$("$@")" ]; }
matches() { [[ $1 =~ ^($2)$ ]]; }

# --- The setups: Hello over an older Hello -----------------------------------------------------------
hello_setup "$work/new" --volume-size 300K || { echo "e2e: cannot build the Hello setup" >&2; exit 1; }
hello_stage "$work/old/project"
printf 'The read-me of an older Hello.\r\n' >"$work/old/project/readme.txt"
printf 'older build' >>"$work/old/project/hello.exe"
"$build/bin/varnel" build -q "$work/old/project/project.toml" -o "$work/old/setup" || exit 1
app=$c/Hello
code=$(e2e_run "$work/old/setup/SETUP.EXE" /S '/D=C:\Hello')
[ "$code" = 0 ] || { echo "e2e: the older Hello did not install ($code)" >&2; exit 1; }
printf "the user's own notes\r\n" >"$app/notes.txt"
chmod a-w "$app/readme.txt"  # Wine's read-only attribute
setup=$work/new/setup/SETUP.EXE
volumes=$work/new/setup

# Each stop point: the exit code expected, then the prefix as it was.
stop_case() {  # name, expected codes (a pattern), setup, arguments...
  local name=$1 want=$2 code
  shift 2
  case_begin "$name"
  snapshot "$app" >"$work/$name.before"
  code=$(e2e_run "$@" /S '/D=C:\Hello')
  check "exit code $want (was $code)" matches "$code" "$want"
  check "the prefix is as it was" same_as "$work/$name.before" "$app"
  check "no temporary, backup or journal file" none leftovers "$app"
  case_end
}

last=$(ls "$volumes"/SETUP.D* | sort | tail -1)
mv "$last" "$last.away"
stop_case MissingLastVolume 15 "$setup"
# Damaged packed data in the last volume: the files of the earlier volumes are in place by then.
# The damage is found by the decompressor (20) or, when the stream still unpacks, by the checksum.
python3 - "$last.away" "$last" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
for i in range(len(data) // 2, len(data) // 2 + 64):
    data[i] ^= 0x5A
open(sys.argv[2], 'wb').write(data)
PY
stop_case DamagedLastVolume "20|21" "$setup"
mv -f "$last.away" "$last"

# The read-me held open by another program: the silent answer to the in-use question is Abort.
e2e_start "$hold" 'C:\Hello\readme.txt' 30
holder=$!
for _ in $(seq 100); do [ -f "$app/readme.txt.held" ] && break; sleep 0.1; done
stop_case AbortAtAFileInUse 22 "$setup"
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null
rm -f "$app/readme.txt.held"

# The product's program running during a silent upgrade, the most common one there is: Windows
# and Wine let its file be renamed, so the old copy goes aside, the new one takes its name, and
# the old copy, still running at the end, is deleted at the restart.
case_begin UpgradeOverTheRunningProgram
e2e_start 'C:\Hello\hello.exe'
program=$!
if check "the older program runs" test -n "$(win_find Hello 30)"; then
  code=$(e2e_run "$setup" /S '/D=C:\Hello')
  check "exit code 0 (was $code)" [ "$code" = 0 ]
  check "the new program in place" cmp "$work/new/project/hello.exe" "$app/hello.exe"
  check "its old copy is deleted at the restart" pending 'hello.$$0'
fi
kill "$program" 2>/dev/null
wait "$program" 2>/dev/null
e2e_restart
check "no temporary, backup or journal file after the restart" none leftovers "$app"
case_end

# The running program held open without sharing by another program as well: its rename is
# refused too, and the wizard asks. Abort leaves everything as it was; Retry, once both have
# ended, installs.
case_begin WizardAsksForAProgramThatCannotBeRenamed
code=$(e2e_run "$work/old/setup/SETUP.EXE" /S '/D=C:\Hello')
check "older version installed again (was $code)" [ "$code" = 0 ]
for answer in a r; do
  e2e_start 'C:\Hello\hello.exe'
  program=$!
  win_find Hello 30 >/dev/null
  e2e_start "$hold" 'C:\Hello\hello.exe' 60
  holder=$!
  for _ in $(seq 100); do [ -f "$app/hello.exe.held" ] && break; sleep 0.1; done
  snapshot "$app" >"$work/held-$answer.before"
  wiz_start "$work/held-$answer" "$setup"
  frame=$(win_find Welcome)
  main=$(win_find 'Hello 1.2 Setup' "$wiz_timeout" "$frame")
  if check "wizard shown ($answer)" test -n "$frame"; then
    wiz_next "$frame" alt+n 'License Agreement'
    wiz_next "$frame" alt+a alt+n Information
    wiz_next "$frame" alt+n 'Choose the Destination Folder'
    check "ready page ($answer)" wiz_next "$frame" alt+n 'Ready to Install'
    win_keys "$frame" alt+i
    # The read-me is write-protected (above): Setup asks before it replaces it.
    protected=$(wiz_answer 'Hello 1.2 Setup' "$main" y)
    box=$(win_find 'Hello 1.2 Setup' "$wiz_timeout" "$main $protected")
    if check "in-use question asked ($answer)" test -n "$box"; then
      if [ "$answer" = r ]; then
        kill "$holder" "$program" 2>/dev/null
        wait "$holder" "$program" 2>/dev/null
      fi
      win_keys "$box" "$answer"
    fi
    check "finish page ($answer)" win_wait_name "$frame" 'Setup Finished' 120
    [ "$answer" = a ] && shot "$shots/in-use-aborted.png"
    win_keys "$frame" alt+s alt+f  # "Start Hello" cleared where it is shown
    win_wait_name "$frame" 'Hello on the Web' 5 2>/dev/null && win_keys "$frame" alt+f
  fi
  if [ "$answer" = a ]; then
    check "Abort: exit code 22" wiz_exit_is 22 "$work/held-$answer"
    check "Abort: the prefix is as it was" same_as "$work/held-$answer.before" "$app"
  else
    check "Retry: exit code 0" wiz_exit_is 0 "$work/held-$answer"
    check "Retry: the new program in place" cmp "$work/new/project/hello.exe" "$app/hello.exe"
  fi
  kill "$holder" "$program" 2>/dev/null
  wait "$holder" "$program" 2>/dev/null
  rm -f "$app/hello.exe.held"
  check "no temporary, backup or journal file ($answer)" none leftovers "$app"
done
case_end

# A small drive with room for one generation only: the new files are the size of the older ones,
# but the old ones stay as backups until the end, so the check refuses before anything is written.
mkdir -p "$small"
if mount -t tmpfs -o size=600k tmpfs "$small" 2>/dev/null; then
  mkdir -p "$work/full/project"
  for i in 1 2 3 4 5 6 7 8; do head -c 65536 /dev/urandom >"$work/full/project/part$i.bin"; done
  cat >"$work/full/project/project.toml" <<'TOML'
[setup]
name = "Full"
[[files]]
source = "part*.bin"
TOML
  "$build/bin/varnel" build -q "$work/full/project/project.toml" -o "$work/full/old"
  for i in 1 2 3 4 5 6 7 8; do head -c 65536 /dev/urandom >"$work/full/project/part$i.bin"; done
  "$build/bin/varnel" build -q "$work/full/project/project.toml" -o "$work/full/new"
  ln -sfn "$small" "$prefix/dosdevices/r:"
  code=$(e2e_run "$work/full/old/SETUP.EXE" /S '/D=R:\Full')
  case_begin SmallDriveIsRefusedUpFront
  check "older version installed on the small drive (was $code)" [ "$code" = 0 ]
  snapshot "$small" >"$work/full.before"
  code=$(e2e_run "$work/full/new/SETUP.EXE" /S '/D=R:\Full')
  check "exit code 11, not enough room (was $code)" [ "$code" = 11 ]
  check "the drive and the prefix are as they were" same_as "$work/full.before" "$small"
  check "no temporary, backup or journal file" none leftovers "$small"
  case_end
  rm -f "$prefix/dosdevices/r:"
  umount "$small"
else
  echo "e2e: no tmpfs can be mounted here; the small-drive case is left out" >&2
fi

# --- Many files: cancelled in the wizard, killed while silent -----------------------------------------
many_project() {  # dir, generation: 300 files of random bytes and the generation's marker
  mkdir -p "$1/data"
  python3 - "$1/data" "$2" <<'PY'
import os, random, sys
random.seed(int(sys.argv[2]))
for i in range(300):
    open(os.path.join(sys.argv[1], 'file%03d.bin' % i), 'wb').write(random.randbytes(16384))
PY
  cat >"$1/project.toml" <<'TOML'
[setup]
name = "Many"
title = "Many Setup"
default_dir = "C:\\Many"
page_title_in_frame = true
[uninstall]
program = "UNINST.EXE"
[[files]]
source = "data/*.bin"
dest = ""
[[registry]]
root = "HKCU"
key = 'Software\Many'
name = "Home"
value = "#Install#"
[[ini]]
file = "many.ini"
section = "Main"
key = "Home"
value = "#Install#"
TOML
}
# Installs many1 (over whatever is there), runs PREPARE..., then runs the setup of many2 and
# stops it as soon as its first file is in place: a fixed delay may outlast the whole run. A
# loaded machine can still let the run finish before the kill lands, or kill it before its first
# file: then the older version is put back and the upgrade tried again, three times at most.
# Fails, saying so, when no try was stopped part-way (a journal left and the first file new).
upgrade_killed_part_way() {  # prepare command...
  local try code running
  for try in 1 2 3; do
    code=$(e2e_run "$work/many1/setup/SETUP.EXE" /S)
    [ "$code" = 0 ] || { echo "  the older version did not install (was $code)" >&2; return 1; }
    "$@"
    e2e_wine "$work/many2/setup/SETUP.EXE" /S &
    running=$!
    for _ in $(seq 500); do cmp -s "$work/many2/data/file000.bin" "$many/file000.bin" && break; sleep 0.01; done
    wineserver -k
    wait "$running" 2>/dev/null
    cmp -s "$work/many2/data/file000.bin" "$many/file000.bin" &&
      [ -n "$(ls "$c/windows"/Varnel-*.jnl 2>/dev/null)" ] && return 0
    echo "  try $try: the upgrade was not stopped part-way" >&2
  done
  return 1
}
many_project "$work/many1" 1
many_project "$work/many2" 2
"$build/bin/varnel" build -q "$work/many1/project.toml" -o "$work/many1/setup" || exit 1
"$build/bin/varnel" build -q "$work/many2/project.toml" -o "$work/many2/setup" || exit 1
many=$c/Many
every_file_is() {  # generation(s) accepted: each installed data file has the bytes of one of them
  local f name ok
  for f in "$work/many1/data"/*.bin; do
    name=$(basename "$f")
    ok=
    for g in "$@"; do cmp -s "$work/many$g/data/$name" "$many/$name" && ok=1; done
    [ -n "$ok" ] || { echo "$name: neither old nor new" >&2; return 1; }
  done
}

case_begin WizardCancelDuringCopying
code=$(e2e_run "$work/many1/setup/SETUP.EXE" /S)
check "older version installed (was $code)" [ "$code" = 0 ]
snapshot "$many" >"$work/cancel.before"
wiz_start "$work/cancel" "$work/many2/setup/SETUP.EXE"
frame=$(win_find Welcome)
main=$(win_find 'Many Setup' "$wiz_timeout" "$frame")
if check "wizard shown" test -n "$frame"; then
  wiz_next "$frame" alt+n 'Choose the Destination Folder'
  wiz_next "$frame" alt+n 'Ready to Install'
  win_keys "$frame" alt+i
  # Cancelled once some of the 300 files are in place (they are installed in order).
  check "copying under way" wait_until "file009.bin replaced" cmp -s "$work/many2/data/file009.bin" "$many/file009.bin"
  win_keys "$frame" Escape
  question=$(wiz_answer 'Many Setup' "$frame $main" y)
  if check "cancel question asked" test -n "$question"; then
    check "cancel notice shown" wiz_answer 'Many Setup' "$frame $main $question" Return
  fi
  if check "finish page after the undoing" win_wait_name "$frame" 'Setup Finished'; then
    shot "$shots/cancelled-and-undone.png"
    win_keys "$frame" alt+f
  fi
fi
check "exit code 15" wiz_exit_is 15 "$work/cancel"
check "the prefix is as it was" same_as "$work/cancel.before" "$many"
check "no temporary, backup or journal file" none leftovers "$many"
case_end

case_begin KilledUpgradeIsUndoneByTheNextRun
for moment in 0.3 0.6 1.0 2.0; do
  code=$(e2e_run "$work/many1/setup/SETUP.EXE" /S)
  check "older version installed before the kill at $moment s (was $code)" [ "$code" = 0 ]
  e2e_wine "$work/many2/setup/SETUP.EXE" /S &
  running=$!
  sleep "$moment"
  wineserver -k
  wait "$running" 2>/dev/null
  check "killed at $moment s: every file old or new" every_file_is 1 2
  echo "  killed at $moment s: $(cd "$work/many2/data" && for f in *.bin; do cmp -s "$f" "$many/$f" && echo; done | wc -l) of 300 files new," \
    "$(find "$many" -name '*.$$*' | wc -l) temporary or backup files, journal: $(ls "$c/windows"/Varnel-*.jnl 2>/dev/null | wc -l)" >&2
  code=$(e2e_run "$work/many2/setup/SETUP.EXE" /S)
  check "killed at $moment s: the next run installs (was $code)" [ "$code" = 0 ]
  check "killed at $moment s: every file new" every_file_is 2
  check "killed at $moment s: no temporary, backup or journal file" none leftovers "$many"
done
case_end

# A file that the killed run created, held open by another program: the next run cannot finish
# the undo, says so with exit code 12 and installs nothing, keeping the journal; once the file is
# free, the run after that undoes the rest and installs.
case_begin UnfinishedUndoIsTriedAgain
# The first file placed is one the run creates, not replaces.
if check "upgrade killed part-way" upgrade_killed_part_way rm -f "$many/file000.bin"; then
  e2e_start "$hold" 'C:\Many\file000.bin' 60
  holder=$!
  for _ in $(seq 100); do [ -f "$many/file000.bin.held" ] && break; sleep 0.1; done
  code=$(e2e_run "$work/many2/setup/SETUP.EXE" /S)
  check "exit code 12 while the file is held (was $code)" [ "$code" = 12 ]
  check "the journal is kept" test -n "$(ls "$c/windows"/Varnel-*.jnl 2>/dev/null)"
  check "the other files are old again" bash -c "cd '$work/many1/data' && for f in *.bin; do [ \"\$f\" = file000.bin ] || cmp -s \"\$f\" '$many/'\"\$f\" || exit 1; done"
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
  wineserver -k
  rm -f "$many/file000.bin.held"
  code=$(e2e_run "$work/many2/setup/SETUP.EXE" /S)
  check "then the next run installs (was $code)" [ "$code" = 0 ]
  check "every file new" every_file_is 2
  check "no temporary, backup or journal file" none leftovers "$many"
fi
case_end

# A journal as the earlier version wrote it: the header without the identity (version 1).
as_first_version() {
  python3 - "$c/windows"/Varnel-*.jnl <<'PY'
import struct, sys
for path in sys.argv[1:]:
    data = open(path, 'rb').read()
    if data[4:6] != b'\x03\x00':
        sys.exit('not a version-3 journal: ' + path)
    at = 8
    for _ in range(3):
        at += 2 + struct.unpack_from('<H', data, at)[0]
    open(path, 'wb').write(data[:4] + b'\x01\x00\x00\x00' + data[at:])
PY
}

# An earlier version's killed run is recovered by this version's setup: judged against the
# folder of the installation registered.
case_begin KilledRunOfAnEarlierVersionIsRecovered
if check "upgrade killed part-way" upgrade_killed_part_way true && check "journal made a version-1 one" as_first_version; then
  code=$(e2e_run "$work/many2/setup/SETUP.EXE" /S)
  check "the next run installs (was $code)" [ "$code" = 0 ]
  check "every file new" every_file_is 2
  check "no temporary, backup or journal file" none leftovers "$many"
fi
case_end

# The uninstall program, started after the kill, first undoes the killed run (its own file
# included, which that run had replaced), then removes the older installation it belongs to.
# The journal is in the earlier version's format: judged against the uninstall program's folder.
case_begin KilledUpgradeIsUndoneByTheUninstaller
check "upgrade killed part-way (a journal is left)" upgrade_killed_part_way true
check "journal made a version-1 one" as_first_version
code=$(e2e_run 'C:\Many\UNINST.EXE' /S)
check "uninstalled (was $code)" matches "$code" "0|5"
check "no journal left" none leftovers "$c/windows"
check "the product's files are gone" bash -c "! ls '$many' 2>/dev/null | grep -q 'file.*bin'"
# The replaced uninstall program was running: its file goes at the restart.
for f in "$many"/*; do
  [ -e "$f" ] && check "$(basename "$f") is deleted at the restart" pending "$(basename "$f")"
done
case_end

# --- An upgrade into another folder ------------------------------------------------------------------
# The setup removes the earlier installation itself, from its log and under its own journal: once
# it has committed, the earlier folder, files and entries are gone and one uninstall removes the
# rest; stopped after the removal (killed, then recovered by the next start), everything of the
# earlier installation is back.
other=$c/Many' Two'
case_begin UpgradeIntoAnotherFolderRemovesTheEarlierInstallation
rm -rf "$many" "$other"
snapshot "$many" "$other" >"$work/elsewhere.before"
code=$(e2e_run "$work/many1/setup/SETUP.EXE" /S)
check "older version installed (was $code)" [ "$code" = 0 ]
code=$(e2e_run "$work/many2/setup/SETUP.EXE" /S '/D=C:\Many Two')
check "installed elsewhere (was $code)" [ "$code" = 0 ]
check "the earlier folder is gone" test ! -e "$many"
check "the new files in the new folder" bash -c "cd '$work/many2/data' && for f in *.bin; do cmp -s \"\$f\" '$other/'\"\$f\" || exit 1; done"
check "the value names the new folder" grep -qF 'C:\Many Two' <<<"$(reg_value 'HKCU\Software\Many' Home)"
check "the INI entry names the new folder" grep -qF 'Home=C:\Many Two' "$c/windows/many.ini"
check "no temporary, backup or journal file" none leftovers "$other"
code=$(e2e_run 'C:\Many Two\UNINST.EXE' /S)
check "uninstalled (was $code)" [ "$code" = 0 ]
for _ in $(seq 100); do [ -e "$other" ] || break; sleep 0.1; done
# The uninstall program's private copy is left in TEMP for the restart.
traceless() { grep -v -e PendingFileRenameOperations -e /AppData/Local/Temp "$@"; }
as_before() { diff <(traceless "$work/elsewhere.before") <(snapshot "$many" "$other" | traceless) >&2; }
check "the prefix is as before the first installation" as_before
case_end

case_begin KilledUpgradeIntoAnotherFolderBringsTheEarlierInstallationBack
rm -rf "$other"
# Restart moves of the cases before (the uninstall programs' copies) would be carried out when
# the killed Wine starts again: the comparison is of this case's own.
e2e_wine reg delete 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations /f
code=$(e2e_run "$work/many1/setup/SETUP.EXE" /S)
check "older version installed (was $code)" [ "$code" = 0 ]
snapshot "$many" "$other" >"$work/elsewhere-killed.before"
stopped=
for try in 1 2 3; do
  e2e_wine "$work/many2/setup/SETUP.EXE" /S '/D=C:\Many Two' &
  running=$!
  for _ in $(seq 500); do cmp -s "$work/many2/data/file000.bin" "$other/file000.bin" && break; sleep 0.01; done
  wineserver -k
  wait "$running" 2>/dev/null
  if [ -n "$(ls "$c/windows"/Varnel-*.jnl 2>/dev/null)" ] && [ ! -e "$many/file000.bin" ]; then stopped=1; break; fi
  echo "  try $try: the upgrade was not stopped after the removal" >&2
  e2e_run "$work/many1/setup/SETUP.EXE" /S '/D=Relative Folder' >/dev/null
  e2e_run "$work/many1/setup/SETUP.EXE" /S >/dev/null
done
if check "stopped after the earlier installation was taken away" test -n "$stopped"; then
  # The next start recovers before it looks at its arguments: this one then stops at once.
  code=$(e2e_run "$work/many1/setup/SETUP.EXE" /S '/D=Relative Folder')
  check "the next start recovers (exit 10, was $code)" [ "$code" = 10 ]
  check "the earlier installation is back whole" same_as "$work/elsewhere-killed.before" "$many" "$other"
  check "no temporary, backup or journal file" none leftovers "$many"
fi

# --- Planted journals --------------------------------------------------------------------------------
# A journal named for the product that any program could have put there: TEMP, and, as if their
# security had let someone in, the Windows folder and the journal folder. Its records name what
# is not the product's: win.ini created, system.ini replaced by an attacker's file, a user's file
# created, keys created in HKLM and HKCU, a Run value that "existed", a module in TEMP registered,
# and a restart move of a user's file. Each record is skipped (exit 12 says so), the run goes on.
temp=$c/users/$(id -un)/Temp
[ -d "$temp" ] || temp=$(ls -d "$c"/users/*/Temp | head -1)
plant() {  # the product's uninstall name, its folder
  mkdir -p "$c/ProgramData/Varnel"
  cp "$planted_dll" "$temp/planted.dll"
  rm -f "$temp/planted.dll.loaded"
  printf 'the attacker' >"$temp/evil.ini"
  printf "the user's own" >"$c/users/Public/mine.txt"
  e2e_wine reg add 'HKLM\Software\Victim' /f /reg:32
  e2e_wine reg add 'HKCU\Software\VictimU' /f
  planted_name=$(python3 - "$1" "$2" "$temp" "$c" <<'PY'
import struct, sys
name, folder, temp, c = sys.argv[1:5]
h = 0x811C9DC5
for b in name.upper().encode():
    h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
file = 'Varnel-%08X.jnl' % h
def text(s): s = s.encode(); return struct.pack('<H', len(s)) + s
def record(tag, body): return struct.pack('<HHI', tag, 0, len(body)) + body
wtemp = 'C:\\users\\' + temp.split('/users/')[1].replace('/', '\\')
hkcu, hklm = 0x80000001, 0x80000002
run = 'Software\\Microsoft\\Windows\\CurrentVersion\\Run'
body = (record(2, text('C:\\windows\\win.ini')) +
        record(2, text('C:\\users\\Public\\mine.txt')) +
        record(3, text('C:\\windows\\system.ini') + text(wtemp + '\\evil.ini') + struct.pack('<I', 0x20)) +
        record(6, struct.pack('<I', hklm) + text('Software\\Victim')) +
        record(6, struct.pack('<I', hkcu) + text('Software\\VictimU')) +
        record(5, struct.pack('<I', hkcu) + text(run) + text('Planted') + b'\x01' + struct.pack('<I', 1) +
               struct.pack('<I', 10) + b'C:\\evil.ex') +
        record(10, text(wtemp + '\\planted.dll')) +
        record(9, text('C:\\windows\\system.ini') + text('C:\\users\\Public\\mine.txt') + b'\x00'))
journal = b'VJRN' + struct.pack('<HH', 2, 0) + text(name) + text(folder) + text('') + body
for where in (temp, c + '/windows', c + '/ProgramData/Varnel'):
    open(where + '/' + file, 'wb').write(journal)
print(file)
PY
)
}
outside() {  # what the planted records name, as it is
  sha1sum "$c/windows/win.ini" "$c/windows/system.ini" "$c/users/Public/mine.txt" | sed "s|$c||"
  ls "$temp/planted.dll.loaded" 2>/dev/null
  e2e_output reg query 'HKLM\Software\Victim' /reg:32 | head -1
  e2e_output reg query 'HKCU\Software\VictimU' | head -1
  e2e_output reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Planted | grep Planted
}
planted_case() {  # name, program, arguments...
  case_begin "$1"
  plant Many 'C:\Many'
  outside >"$work/planted.before"
  code=$(e2e_run "${@:2}")
  check "exit code 12: the recovery skipped records (was $code)" [ "$code" = 12 ]
  outside >"$work/planted.after"
  check "nothing outside the product changed, no planted DLL loaded" diff "$work/planted.before" "$work/planted.after"
  check "the journals in the Windows and journal folders are gone" bash -c "! ls '$c/windows/$planted_name' '$c/ProgramData/Varnel/$planted_name' 2>/dev/null | grep ."
  check "the one in TEMP is left as it is, never read" test -f "$temp/$planted_name"
  rm -f "$temp/$planted_name"
  case_end
}
code=$(e2e_run "$work/many1/setup/SETUP.EXE" /S)
planted_case PlantedJournalIsNotObeyedBySetup "$work/many2/setup/SETUP.EXE" /S
check "and the setup installed" every_file_is 2
planted_case PlantedJournalIsNotObeyedByTheUninstaller 'C:\Many\UNINST.EXE' /S
check "and the uninstall removed the product" bash -c "! ls '$many' 2>/dev/null | grep -q 'file.*bin'"
rm -f "$temp/planted.dll" "$temp/evil.ini" "$c/users/Public/mine.txt"
e2e_wine reg delete 'HKLM\Software\Victim' /f /reg:32
e2e_wine reg delete 'HKCU\Software\VictimU' /f
planted_name=none

# --- One run of a product at a time --------------------------------------------------------------------
twin_project() {  # dir, version: 40 files that say the version
  mkdir -p "$1/data"
  for i in $(seq -w 1 40); do head -c 8192 /dev/zero | tr '\0' "$2" >"$1/data/part$i.bin"; done
  cat >"$1/project.toml" <<TOML
[setup]
name = "Twin"
version = "$2.0"
uninstall_name = "Twin"
default_dir = "C:\\\\Twin"
[uninstall]
program = "UNINST.EXE"
[[files]]
source = "data/*.bin"
dest = ""
TOML
  "$build/bin/varnel" build -q "$1/project.toml" -o "$1/setup"
}
twin_project "$work/twin1" 1
twin_project "$work/twin2" 2
twin_is() {  # version, folder: every file of that version and the entry naming it
  local f
  for f in "$work/twin$1/data"/*.bin; do cmp -s "$f" "$2/$(basename "$f")" || { echo "$(basename "$f") not of $1" >&2; return 1; }; done
  reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Twin' DisplayVersion | grep -q "$1\.0" || { echo "the entry does not name $1.0" >&2; return 1; }
}

# Two setups of the newer version over the older one, started together: the second stops at once
# with 32, or, when the first has finished before it starts, installs after it; never beside it.
case_begin TwoSetupsAtOnceNeverMix
for round in $(seq 20); do
  [ -f "$c/Twin/UNINST.EXE" ] && e2e_run 'C:\Twin\UNINST.EXE' /S >/dev/null
  code=$(e2e_run "$work/twin1/setup/SETUP.EXE" /S)
  [ "$code" = 0 ] || { check "round $round: the older version installed (was $code)" false; continue; }
  e2e_wine "$work/twin2/setup/SETUP.EXE" /S &
  first=$!
  e2e_wine "$work/twin2/setup/SETUP.EXE" /S &
  second=$!
  wait "$first"; a=$?
  wait "$second"; b=$?
  codes=$(printf '%s\n' "$a" "$b" | sort -n | tr '\n' ' ')
  check "round $round: exit codes 0 and 32, or 0 and 0 (were $codes)" matches "$codes" "0 32 |0 0 "
  check "round $round: the newer version installed whole" twin_is 2 "$c/Twin"
  check "round $round: no temporary, backup or journal file" none leftovers "$c/Twin"
  [ "$codes" = "0 32 " ] && refused=$((${refused:-0} + 1))
done
echo "  the second setup was refused in ${refused:-0} of 20 rounds" >&2
case_end

# An upgrade into another folder removes the earlier installation under the setup's own lock.
case_begin UpgradeIntoAnotherFolderIsNotStoppedByItsOwnLock
e2e_run 'C:\Twin\UNINST.EXE' /S >/dev/null
code=$(e2e_run "$work/twin1/setup/SETUP.EXE" /S)
check "the older version installed (was $code)" [ "$code" = 0 ]
code=$(e2e_run "$work/twin2/setup/SETUP.EXE" /S '/D=C:\Twin2')
check "the upgrade into C:\\Twin2 installed (was $code)" [ "$code" = 0 ]
check "the newer version installed whole" twin_is 2 "$c/Twin2"
check "the earlier installation removed" bash -c "! ls '$c/Twin' 2>/dev/null | grep -q part"
code=$(e2e_run 'C:\Twin2\UNINST.EXE' /S)
check "its uninstall program removes it (was $code)" matches "$code" "0|5"
check "no temporary, backup or journal file" none leftovers "$c/Twin2"
case_end

write_report
