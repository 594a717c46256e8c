#!/usr/bin/env bash
# End-to-end tests of SETUP.EXE: the Hello example (examples/hello) built with varnel and
# installed under Wine in a prefix of its own, then checked in that prefix: files, registry
# values, the INI entry, shortcuts, fonts, use counts and the uninstall log. Also the wizard
# driven with xdotool, a multi-volume setup with a missing volume, damaged setup files and a
# replacement carried out at the restart.
#
# Runs as one ctest test of the Windows build; writes a GoogleTest-style report to
# $VARNEL_RESULTS_DIR/e2e-setup.xml, which scripts/test counts. Leaves nothing running: its own
# wineserver and Xvfb stop on exit.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARNEL_BUILD:-$root/build}
results=${VARNEL_RESULTS_DIR:-$build/win32/test-results}
hold=${VARNEL_HOLD_FILE:-$build/win32/e2e-hold-file.exe}
work=$build/e2e/run
shots=$build/e2e/shots
source "$root/scripts/lib/hello-setup.sh"
source "$root/scripts/lib/drive-wizard.sh"

e2e_suite=EndToEnd e2e_report=e2e-setup
source "$root/scripts/lib/e2e.sh"

# --- The prefix and helpers -------------------------------------------------------------------
prefix=$work/prefix
e2e_session_fresh "$build/e2e/pristine-prefix" "$prefix" || exit 1
drive_c=$prefix/drive_c
user_dir=$(ls -d "$drive_c"/users/* | grep -v /Public | head -1)
mkdir -p "$shots"

unix_path() { winepath -u "$1" 2>/dev/null; }
# lnk_targets LINK PATH: the shell link names PATH (as ANSI or UTF-16 text).
lnk_targets() {
  python3 - "$1" "$2" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
want = sys.argv[2]
sys.exit(0 if want.encode('latin-1').lower() in data.lower() or want.encode('utf-16-le').lower() in data.lower() else 1)
PY
}
# uninstall_log_ok PROGRAM NAMES...: the log beside the program (UNINST.DAT) is its record chain
# continued by the installation (file list with the names given, group shortcuts, uninstall key,
# choices, checksum, end record), and the program's own chain still ends with the slot.
uninstall_log_ok() {
  python3 - "$@" <<'PY'
import os, struct, sys
program = open(sys.argv[1], 'rb').read()
data = open(os.path.splitext(sys.argv[1])[0] + '.DAT', 'rb').read()
p = program.find(bytes.fromhex('777767542948'))
data_offset = struct.unpack_from('<I', program, p + 6)[0]
own = program[struct.unpack_from('<I', program, data_offset + 12)[0] + 4:]
if own[-8:] != b'\x7e\x7f' + bytes(6) or not data.startswith(own[:-8]):
    sys.exit("the program's chain is not the log's beginning")
pos = 0
tags, names = [], []
while pos + 8 <= len(data):
    tag, _, length = struct.unpack_from('<HHI', data, pos)
    payload = data[pos + 8:pos + 8 + length]
    tags.append(tag)
    if tag == 0x1235:
        count, q = struct.unpack_from('<I', payload, 0)[0], 4
        for _ in range(count):
            for k in range(2):
                n = struct.unpack_from('<H', payload, q)[0]
                if k == 1:
                    names.append(payload[q + 2:q + 2 + n].decode('latin-1').lower())
                q += 2 + n
            q += 1
    pos += 8 + length
    if tag == 0x7F7F:
        break
ok = tags == [0x1231, 0x1235, 0x1236, 0x1238, 0x1243, 0x1239, 0x7F7F] and pos == len(data)
missing = [n for n in sys.argv[2:] if n.lower() not in names]
if not ok or missing:
    print('chain', [hex(t) for t in tags], 'names', names, 'missing', missing, file=sys.stderr)
sys.exit(0 if ok and not missing else 1)
PY
}
# Forgets the installed Hello (its uninstall entry), so that the next setup offers the default
# folder and asks no upgrade question.
forget_product() { e2e_wine reg delete 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Hello' /reg:32 /f; }

# --- The setups -------------------------------------------------------------------------------
hello_setup "$work/hello" || { echo "e2e: cannot build the Hello setup" >&2; exit 1; }
setup=$work/hello/setup/SETUP.EXE

# --- Silent installation: everything it makes, checked in the prefix ------------------------------
case_begin SilentInstallMakesEverything
code=$(e2e_run "$setup" /S '/D=C:\Hello Silent')
dir="$drive_c/Hello Silent"
check "exit code 0 (was $code)" [ "$code" = 0 ]
for f in hello.exe readme.txt hellocom.dll DejaVuSans.ttf; do :; done
check "hello.exe installed unchanged" cmp "$work/hello/project/hello.exe" "$dir/hello.exe"
check "readme.txt installed unchanged" cmp "$work/hello/project/readme.txt" "$dir/readme.txt"
check "uninstall program installed" test -f "$dir/UNINST.EXE"
check "shared module in the system folder" cmp "$work/hello/project/hellocom.dll" "$drive_c/windows/syswow64/hellocom.dll"
check "font in the fonts folder" cmp "$work/hello/project/DejaVuSans.ttf" "$drive_c/windows/Fonts/DejaVuSans.ttf"
check "no temporary files left" bash -c "! ls '$dir' | grep -q '\\\$\\\$'"
check "directory registry value" reg_is 'HKLM\Software\Varnel Examples\Hello' InstallDir 'C:\Hello Silent'
check "directory INI entry" grep -qx 'InstallDir=C:\\Hello Silent' <(tr -d '\r' <"$drive_c/windows/hello.ini")
check "uninstall entry's name" reg_is 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Hello' DisplayName Hello
check "uninstall entry's program" reg_is 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Hello' UninstallString '"C:\Hello Silent\UNINST.EXE"'
check "SharedDLLs count 1" reg_is 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs' 'C:\windows\system32\hellocom.dll' 0x1
check "font registered" grep -q DejaVuSans.ttf <<<"$(reg_value 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts' 'DejaVu Sans (TrueType)' /reg:64)"
check "module self-registered" reg_is 'HKCU\Software\Varnel Hello' Registered 0x1 /reg:64
# A machine-wide installation's shortcuts are every user's: the all-users desktop and Start menu.
check "desktop shortcut" lnk_targets "$drive_c/users/Public/Desktop/Hello.lnk" 'C:\Hello Silent\hello.exe'
check "no shortcut on the installing user's desktop" test ! -e "$user_dir/Desktop/Hello.lnk"
programs="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Hello"
check "group shortcut to the program" lnk_targets "$programs/Hello.lnk" 'C:\Hello Silent\hello.exe'
check "group shortcut to the read-me" lnk_targets "$programs/Read Me.lnk" 'C:\Hello Silent\readme.txt'
check "uninstall log beside the program" uninstall_log_ok "$dir/UNINST.EXE" hello.exe readme.txt hellocom.dll DejaVuSans.ttf Hello.lnk
case_end

# The product is installed already: a second installation elsewhere removes the first one first.
case_begin SilentInstallElsewhereReplacesTheFirstInstallation
code=$(e2e_run "$setup" /s '/d=C:\Hello Again')
check "exit code 0 (was $code)" [ "$code" = 0 ]
check "the first installation is gone" test ! -e "$drive_c/Hello Silent/hello.exe"
check "SharedDLLs count 1" reg_is 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs' 'C:\windows\system32\hellocom.dll' 0x1
check "directory value follows the second installation" reg_is 'HKLM\Software\Varnel Examples\Hello' InstallDir 'C:\Hello Again'
check "the desktop shortcut made again, as the first installation made it" \
  lnk_targets "$drive_c/users/Public/Desktop/Hello.lnk" 'C:\Hello Again\hello.exe'
case_end

# /D= values: the forms programs and shells give it, and folders no installation may take. A
# refused one ends with exit code 10 before anything is written.
case_begin DirectoryValuesAcceptedOrRefused
accepted=(
  '/D=C:\Hello Quoted|C:\Hello Quoted'            # one argument: Wine quotes it, "/D=C:\..."
  '/D="C:\Hello Inner"|C:\Hello Inner'            # quotes inside one argument: "/D=\"C:\...\""
  '/D=C:\Hello|Rest|C:\Hello Rest'                # two arguments: /D= takes the rest of the line
  '/D=C:\Ŧhe Name|C:\Ŧhe Name'                    # outside Windows-1252: the line is UTF-8
)
for c in "${accepted[@]}"; do
  IFS='|' read -r -a parts <<<"$c"
  want=${parts[${#parts[@]}-1]}
  unset 'parts[${#parts[@]}-1]'
  code=$(e2e_run "$setup" /S "${parts[@]}")
  check "${parts[*]}: exit code 0 (was $code)" [ "$code" = 0 ]
  check "${parts[*]}: installed into $want" test -f "$(unix_path "$want")/hello.exe"
done
refused=('/D=Relative Folder' '/D=\Rooted' '/D=C:Drive Relative' '/D=C:\' '/D=C:\windows' '/D=C:\windows\system32'
         '/D=C:\Program Files (x86)' "/D=C:\\users\\$(basename "$user_dir")\\Desktop" '/D=C:\Bad?Name' '/D=C:\CON'
         "/D=C:\\$(printf 'x%.0s' $(seq 300))")
before=$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Hello' UninstallString)
for d in "${refused[@]}"; do
  code=$(e2e_run "$setup" /S "$d")
  check "${d:0:40}: exit code 10 (was $code)" [ "$code" = 10 ]
done
check "nothing registered by a refused run" \
  [ "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Hello' UninstallString)" = "$before" ]
for f in "Relative Folder" "Rooted" "Drive Relative" "_he Name"; do
  check "no folder \"$f\" made" test ! -e "$drive_c/$f" -a ! -e "$PWD/$f"
done
check "nothing installed into the Windows folder" test ! -e "$drive_c/windows/hello.exe"
case_end

# --- Damaged and incomplete setup files ---------------------------------------------------------
case_begin DamagedSetupFilesAreRefused
python3 - "$setup" "$work/damaged" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
p = data.find(bytes.fromhex('777767542948'))
off = struct.unpack_from('<I', data, p + 6)[0]
out = sys.argv[2]
import os
os.makedirs(out, exist_ok=True)
bad = bytearray(data); bad[off + 45] ^= 0x40                      # a byte of the block table
open(out + '/TABLE.EXE', 'wb').write(bad)
open(out + '/CUT.EXE', 'wb').write(data[:off + 200])              # cut inside the blocks
# A compressed block whose stream does not unpack to its length: damage its deflate bytes.
first = struct.unpack_from('<I', data, off + 40 + 8)[0]           # first block's offset
bad = bytearray(data); 
for i in range(6, 30): bad[off + first + i] ^= 0xA5
open(out + '/BLOCK.EXE', 'wb').write(bad)
open(out + '/BARE.EXE', 'wb').write(data[:off])                   # the engine alone
PY
for f in TABLE CUT BLOCK BARE; do
  code=$(e2e_run "$work/damaged/$f.EXE" /S)
  check "$f.EXE /S exits 1 without a window (was $code)" [ "$code" = 1 ]
done
# With a window: the message names the file; Return closes it and the exit code is 1.
(e2e_run "$work/damaged/TABLE.EXE" >"$work/damaged/code") &
running=$!
box=$(win_find Setup)
check "message box shown" test -n "$box"
if [ -n "$box" ]; then
  shot "$shots/damaged-setup.png"
  check "no wizard behind the message" bash -c "! xdotool search --name '^Welcome\$' | grep -q ."
  win_keys "$box" Return
fi
wait "$running"
check "exit code 1 after the message (was $(cat "$work/damaged/code"))" [ "$(cat "$work/damaged/code")" = 1 ]
case_end

# --- The wizard, driven through every page --------------------------------------------------------
case_begin WizardInstallsThroughEveryPage
forget_product
wiz_start "$work/wizard" "$setup"
frame=$(win_find Welcome)
main=$(win_find 'Hello 1.2 Setup' "$wiz_timeout" "$frame")
if check "wizard shown" test -n "$frame"; then
  shot "$shots/01-welcome.png"
  check "Next to the license page" wiz_next "$frame" alt+n 'License Agreement'
  # Next is disabled until "I accept" is chosen: neither its key nor Return moves on. The keys
  # after them are read in order: had either moved on, "I accept" and Next would land past the
  # information page, and Back would not lead to the license page.
  win_keys "$frame" alt+n Return alt+a alt+n
  check "Next to the information page only once accepted" win_wait_name "$frame" Information
  shot "$shots/02-information.png"
  check "Back to the license page" wiz_next "$frame" alt+b 'License Agreement'
  check "Back to the welcome page" wiz_next "$frame" alt+b Welcome
  wiz_next "$frame" alt+n 'License Agreement'
  check "the acceptance is kept" wiz_next "$frame" alt+n Information
  check "Next to the directory page" wiz_next "$frame" alt+n 'Choose the Destination Folder'
  # A directory that does not exist yet: a folder added to the default one. (xdotool's typing
  # reaches Wine without the shift key, so no capitals and no colon are typed.)
  win_keys "$frame" End
  win_type "$frame" '\wizard'
  shot "$shots/03-directory.png"
  win_keys "$frame" alt+n
  box=$(win_find 'Hello 1.2 Setup' "$wiz_timeout" "$main")
  if check "creation question asked" test -n "$box"; then
    shot "$shots/04-create-question.png"
    win_keys "$box" y
  fi
  check "directory created, ready page shown" win_wait_name "$frame" 'Ready to Install'
  shot "$shots/05-ready.png"
  rm -f "$drive_c/users/Public/Desktop/Hello.lnk"  # made by the silent installation above
  win_keys "$frame" alt+d alt+i          # clear "Create a desktop shortcut", then install
  check "finish page after the installation" win_wait_name "$frame" 'Setup Finished' 120
  shot "$shots/06-finish.png"
  # Leave the run check box unchecked: nothing is started afterwards.
  check "web link page follows" wiz_next "$frame" alt+s alt+f 'Hello on the Web'
  shot "$shots/07-weblink.png"
  win_keys "$frame" alt+f
fi
check "exit code 0" wiz_exit_is 0 "$work/wizard"
check "installed into the created directory" cmp "$work/hello/project/hello.exe" "$drive_c/Program Files (x86)/Hello/wizard/hello.exe"
check "directory value is the chosen one" reg_is 'HKLM\Software\Varnel Examples\Hello' InstallDir 'C:\Program Files (x86)\Hello\wizard'
check "hello.exe not started (check box cleared)" bash -c "! pgrep -if '[w]izard.hello.exe'"
check "no desktop shortcut (its box cleared)" test ! -e "$drive_c/users/Public/Desktop/Hello.lnk"
case_end

# Version 2.0 over the installation the wizard just made, into another folder: the question
# whether the earlier installation goes comes on the directory page's Next, before the ready
# page, not over the progress page. The desktop shortcut left out at version 1.2 stays out: the
# ready page's box starts cleared (Install without touching it makes none), and a silent run of
# version 2.0 over it makes none either.
case_begin WizardUpgradeElsewhereAsksBeforeTheReadyPage
python3 - "$work/hello/project/project.toml" "$work/hello2/project.toml" <<'PY'
import os, shutil, sys
src, dst = sys.argv[1], sys.argv[2]
shutil.copytree(os.path.dirname(src), os.path.dirname(dst), dirs_exist_ok=True)
open(dst, "w").write(open(src).read().replace('version = "1.2"', 'version = "2.0"'))
PY
"$build/bin/varnel" build -q "$work/hello2/project.toml" -o "$work/hello2/setup" || echo "e2e: cannot build version 2" >&2
wiz_start "$work/upgrade" "$work/hello2/setup/SETUP.EXE"
frame=$(win_find Welcome)
main=$(win_find 'Hello 1.2 Setup' "$wiz_timeout" "$frame")
if check "wizard shown" test -n "$frame"; then
  wiz_next "$frame" alt+n 'License Agreement'
  wiz_next "$frame" alt+a alt+n Information
  check "the directory page" wiz_next "$frame" alt+n 'Choose the Destination Folder'
  win_keys "$frame" End
  win_type "$frame" '2'
  win_keys "$frame" alt+n
  box=$(wiz_answer 'Hello 1.2 Setup' "$main" y)  # create the folder
  removal=$(win_find 'Hello 1.2 Setup' "$wiz_timeout" "$main $box")
  check "removal asked" test -n "$removal"
  check "asked on the directory page" test "$(xdotool getwindowname "$frame" 2>/dev/null)" = 'Choose the Destination Folder'
  shot "$shots/08-upgrade-removal-question.png"
  win_keys "$removal" y
  check "then the ready page" win_wait_name "$frame" 'Ready to Install'
  shot "$shots/09-upgrade-ready.png"
  win_keys "$frame" alt+i
  check "finish page after the upgrade" win_wait_name "$frame" 'Setup Finished' 120
  wiz_next "$frame" alt+s alt+f 'Hello on the Web'
  win_keys "$frame" alt+f
fi
check "exit code 0" wiz_exit_is 0 "$work/upgrade"
check "installed into the new folder" cmp "$work/hello/project/hello.exe" "$drive_c/Program Files (x86)/Hello/wizard2/hello.exe"
check "the earlier installation is gone" test ! -e "$drive_c/Program Files (x86)/Hello/wizard/hello.exe"
check "the uninstall entry names version 2.0" reg_is 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Hello' DisplayVersion 2.0
check "no desktop shortcut (the earlier choice kept)" test ! -e "$drive_c/users/Public/Desktop/Hello.lnk"
code=$(e2e_run "$work/hello2/setup/SETUP.EXE" /S)
check "silent upgrade: exit code 0 (was $code)" [ "$code" = 0 ]
check "silent upgrade: no desktop shortcut (the earlier choice kept)" test ! -e "$drive_c/users/Public/Desktop/Hello.lnk"
check "silent upgrade: the shortcuts in the Start menu are there" \
  lnk_targets "$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Hello/Hello.lnk" 'C:\Program Files (x86)\Hello\wizard2\hello.exe'
forget_product  # the cases below install version 1.2, which version 2.0 would refuse as a downgrade
case_end

# --- LZMA: the same product packed with the other method, from one file and across volumes, and ---
# --- solid: all files in one stream, which varnel verify and extract read as the engine does ------
case_begin LzmaSetupInstallsFromOneFileAndAcrossVolumes
for variant in one volumes solid solid-volumes; do
  rm -rf "$work/lzma-$variant" && hello_stage "$work/lzma-$variant/project"
  sed -i 's/^\[setup\]$/[setup]\ncompression = "lzma"/' "$work/lzma-$variant/project/project.toml"
  [[ $variant = solid* ]] && sed -i 's/^\[setup\]$/[setup]\nsolid = true/' "$work/lzma-$variant/project/project.toml"
  options=()
  [[ $variant = *volumes ]] && options=(--volume-size 300K)
  "$build/bin/varnel" build -q "$work/lzma-$variant/project/project.toml" -o "$work/lzma-$variant/setup" "${options[@]}"
  check "$variant: packed with lzma" bash -c "'$build/bin/varnel' inspect '$work/lzma-$variant/setup/SETUP.EXE' | grep -q '^format .*lzma'"
  [[ $variant = *volumes ]] && check "$variant: split into volumes" test -f "$work/lzma-$variant/setup/SETUP.D01"
  if [[ $variant = solid* ]]; then
    check "$variant: inspect says solid" bash -c "'$build/bin/varnel' inspect '$work/lzma-$variant/setup/SETUP.EXE' | grep -q '^format .*lzma, solid'"
    check "$variant: verified" "$build/bin/varnel" verify "$work/lzma-$variant/setup/SETUP.EXE"
    check "$variant: extracted" "$build/bin/varnel" extract "$work/lzma-$variant/setup/SETUP.EXE" -d "$work/lzma-$variant/extracted"
    for f in hello.exe readme.txt DejaVuSans.ttf; do
      check "$variant: $f extracted unchanged" cmp "$work/lzma-$variant/project/$f" "$(find "$work/lzma-$variant/extracted" -name "$f" | head -1)"
    done
  fi
  code=$(e2e_run "$work/lzma-$variant/setup/SETUP.EXE" /S "/D=C:\\Hello LZMA $variant")
  check "$variant: exit code 0 (was $code)" [ "$code" = 0 ]
  for f in hello.exe readme.txt; do
    check "$variant: $f installed unchanged" cmp "$work/lzma-$variant/project/$f" "$drive_c/Hello LZMA $variant/$f"
  done
  check "$variant: uninstall log beside the program" uninstall_log_ok "$drive_c/Hello LZMA $variant/UNINST.EXE" hello.exe readme.txt
done
# The solid stream's second volume missing: the prompt, cancelled in a silent run, stops it (15).
mv "$work/lzma-solid-volumes/setup/SETUP.D01" "$work/lzma-solid-volumes/setup/SETUP.D01.away"
forget_product
code=$(e2e_run "$work/lzma-solid-volumes/setup/SETUP.EXE" /S '/D=C:\Hello LZMA missing')
check "solid, a volume missing: the prompt cancels with 15 (was $code)" [ "$code" = 15 ]
check "solid, a volume missing: nothing left installed" test ! -e "$drive_c/Hello LZMA missing/hello.exe"
mv "$work/lzma-solid-volumes/setup/SETUP.D01.away" "$work/lzma-solid-volumes/setup/SETUP.D01"
case_end

# --- A multi-volume setup: installed whole, then with a volume missing -----------------------------
case_begin MultiVolumeAndMissingVolume
forget_product
hello_setup "$work/volumes" --volume-size 300K >/dev/null
vsetup=$work/volumes/setup/SETUP.EXE
check "setup split into volumes" test -f "$work/volumes/setup/SETUP.D01"
code=$(e2e_run "$vsetup" /S '/D=C:\Hello Volumes')
check "all volumes: exit code 0 (was $code)" [ "$code" = 0 ]
check "font read across volumes" cmp "$work/volumes/project/DejaVuSans.ttf" "$drive_c/windows/Fonts/DejaVuSans.ttf"
last=$(ls "$work/volumes/setup"/SETUP.D* | sort | tail -1)
mv "$last" "$last.away"
forget_product
code=$(e2e_run "$vsetup" /S '/D=C:\Hello Missing')
check "missing volume, silent: the prompt cancels with 15 (was $code)" [ "$code" = 15 ]
# The wizard shows the disk prompt; Cancel and Yes end the installation.
forget_product
wiz_start "$work/volumes/wizard" "$vsetup" '/D=C:\Hello Missing GUI'
frame=$(win_find Welcome)
main=$(win_find 'Hello 1.2 Setup' "$wiz_timeout" "$frame")
if check "wizard shown" test -n "$frame"; then
  wiz_next "$frame" alt+n 'License Agreement'
  wiz_next "$frame" alt+a alt+n Information
  wiz_next "$frame" alt+n 'Choose the Destination Folder'
  win_keys "$frame" alt+n
  wiz_answer 'Hello 1.2 Setup' "$main" y >/dev/null
  check "ready page shown" win_wait_name "$frame" 'Ready to Install'
  win_keys "$frame" alt+i
  prompt=$(win_find 'Hello 1.2 Setup' 120 "$main")
  if check "disk prompt shown" test -n "$prompt"; then
    shot "$shots/disk-prompt.png"
    win_keys "$prompt" Escape
    check "cancel confirmed" wiz_answer 'Hello 1.2 Setup' "$main $prompt" y
  fi
  # The completion pass still leads to the finish page, which reports the cancellation.
  if check "finish page reports the cancellation" win_wait_name "$frame" 'Setup Finished'; then
    shot "$shots/cancelled-finish.png"
    win_keys "$frame" alt+f
  fi
fi
check "missing volume, wizard: exit code 15" wiz_exit_is 15 "$work/volumes/wizard"
mv "$last.away" "$last"
case_end

# --- A file in use is replaced at the restart -------------------------------------------------------
case_begin InUseFileReplacedAtRestart
mkdir -p "$work/restart"
printf 'the old settings\r\n' >"$drive_c/windows/varnel-restart.txt"
printf 'the new settings\r\n' >"$work/restart/varnel-restart.txt"
cat >"$work/restart/project.toml" <<'TOML'
[setup]
name = "Restart"
default_dir = "#Program Files#\\Restart"
[[files]]
source = "varnel-restart.txt"
dest = "varnel-restart.txt"
kind = "windows"
TOML
"$build/bin/varnel" build -q "$work/restart/project.toml" -o "$work/restart/setup"
e2e_start "$hold" 'C:\windows\varnel-restart.txt' 20
holder=$!
for _ in $(seq 100); do [ -f "$drive_c/windows/varnel-restart.txt.held" ] && break; sleep 0.1; done
code=$(e2e_run "$work/restart/setup/SETUP.EXE" /S)
kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null
check "exit code 0 (was $code)" [ "$code" = 0 ]
check "old file still in place before the restart" grep -q old "$drive_c/windows/varnel-restart.txt"
check "replacement pending" grep -qi varnel-restart <<<"$(reg_value 'HKLM\System\CurrentControlSet\Control\Session Manager' PendingFileRenameOperations /reg:64)"
e2e_restart
check "new file after wineboot -r" grep -q new "$drive_c/windows/varnel-restart.txt"
case_end

write_report
