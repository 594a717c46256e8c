#!/usr/bin/env bash
# End-to-end tests of 64-bit products: a small product built with x86_64-w64-mingw32 (a program,
# a shared DLL, a self-registering module whose DllRegisterServer writes a key of its own, a font
# that Wine does not rewrite) packed into an x64 setup and installed under Wine in a fresh 64-bit
# prefix, silently and through the wizard: files in Program Files, the shared DLL in system32,
# every key in the registry's 64-bit view (but the value that asks for the 32-bit one), then
# removed by its uninstall program from both views. Stopped at its last file or by a module that
# does not register, the setup leaves the prefix as it was. An x86 version 1 of the product is
# upgraded by the x64 version 2, and that by an x86 version 3, each time with one entry left, also
# when the new version goes into the earlier one's folder. An
# unflagged entry of the 32-bit system folder, edited into the log, is skipped. Installed below
# #System#, the product is named by System32 in its values, INI entry and shortcut, and removed by
# its uninstall program started as its entry says. In a 32-bit prefix
# the x64 setup stops with exit code 26 and writes nothing, while the x86 one installs.
#
# Runs as one ctest test of the Windows build; writes a GoogleTest-style report to
# $VARNEL_RESULTS_DIR/e2e-x64.xml, which scripts/test counts. Leaves nothing running.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARNEL_BUILD:-$root/build}
results=${VARNEL_RESULTS_DIR:-$build/win32/test-results}
work=$build/e2e-x64
source "$root/scripts/lib/drive-wizard.sh"

e2e_suite=X64 e2e_report=e2e-x64
source "$root/scripts/lib/e2e.sh"

cc64=x86_64-w64-mingw32-gcc
if ! command -v "$cc64" >/dev/null; then
  case_begin X64Product
  case_skip "no $cc64 (Debian package gcc-mingw-w64-x86-64-posix)"
  case_end
  write_report
  exit 0
fi

# --- The product -----------------------------------------------------------------------------------
rm -rf "$work/project" "$work/setup"
mkdir -p "$work/project"
p=$work/project
fixture=$root/tests/windows/fixtures/wide64.c
"$cc64" -Os -s -mwindows -DWIDE_PROGRAM -o "$p/wide.exe" "$fixture" &&
  "$cc64" -Os -s -shared -DWIDE_SHARED -o "$p/wideshared.dll" "$fixture" &&
  "$cc64" -Os -s -shared -DWIDE_MODULE -o "$p/widemod.dll" "$fixture" &&
  mkdir -p "$p/refusing" && "$cc64" -Os -s -shared -DWIDE_MODULE -DWIDE_REFUSE -o "$p/refusing/widemod.dll" "$fixture" &&
  mkdir -p "$p/v1" && i686-w64-mingw32-gcc -Os -s -mwindows -DWIDE_PROGRAM -o "$p/v1/wide.exe" "$fixture" ||
  { echo "e2e: cannot build the 64-bit product" >&2; exit 1; }
# DejaVu Sans under a full name of its own: Wine rewrites the Fonts values of the host's fonts.
python3 - "$(sed -n 's/^VARNEL_DEJAVU_FONT:FILEPATH=//p' "$build/win32/CMakeCache.txt")" "$p/VarnelSans.ttf" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
tables = struct.unpack_from('>H', data, 4)[0]
for i in range(tables):
    tag, _, offset, _ = struct.unpack_from('>4sIII', data, 12 + 16 * i)
    if tag != b'name':
        continue
    count, strings = struct.unpack_from('>HxxH', data, offset + 2)[0], struct.unpack_from('>H', data, offset + 4)[0]
    for r in range(count):
        platform, _, _, name, length, at = struct.unpack_from('>HHHHHH', data, offset + 6 + 12 * r)
        start = offset + strings + at
        if platform == 1 and name == 4 and data[start:start + length] == b'DejaVu Sans':
            data[start:start + length] = b'Varnel Sans'
open(sys.argv[2], 'wb').write(data)
PY
head -c 300000 /dev/urandom >"$p/bulk.bin"

# project ARCHITECTURE VERSION MODULE-FOLDER: the product's project file, version 1 (x86: the
# 32-bit program) or 2 (x64: everything).
project() {
  cat <<TOML
[setup]
name = "Wide"
architecture = "$1"
version = "$2.0"
page_title_in_frame = true
[uninstall]
program = "UNINST.EXE"
TOML
  if [ "$1" = x86 ]; then
    printf '[[files]]\nsource = "v1/wide.exe"\nshortcut_name = "Wide"\n'
  else
    cat <<TOML
[[files]]
source = "wide.exe"
shortcut_name = "Wide"
[[files]]
source = "wideshared.dll"
kind = "shared"
shared_count = true
[[files]]
source = "$3widemod.dll"
register = true
[[files]]
source = "VarnelSans.ttf"
kind = "fonts"
[[files]]
source = "bulk.bin"
[[registry]]
key = 'Software\\Varnel Wide'
name = "System"
value = '#System#'
[[registry]]
key = 'Software\\Varnel Wide Old'
name = "Home"
value = '#Install#'
view = "32"
TOML
  fi
  cat <<TOML
[[registry]]
key = 'Software\\Varnel Wide'
name = "Home"
value = '#Install#'
TOML
}
build_setup() {  # name, architecture, version [module folder] [varnel options...]
  local name=$1
  project "$2" "$3" "${4:-}" >"$p/$name.toml"
  "$build/bin/varnel" build -q "$p/$name.toml" -o "$work/setup/$name" "${@:5}"
}
build_setup x64 x64 2 "" --volume-size 200K &&
  build_setup refusing x64 2 refusing/ &&
  build_setup x86 x86 1 2>/dev/null &&
  build_setup x86v3 x86 3 2>/dev/null &&
  { project x64 2 "" | sed "/^\[setup\]/a default_dir = '#System#\\\\WideSys'"
    printf '[registry_dir]\nkey = %s\nvalue = "Dir"\n' "'Software\\Varnel Wide'"
    printf '[ini_dir]\nfile = "varnelwide.ini"\nsection = "Paths"\nkey = "Home"\n'; } >"$p/system.toml" &&
  "$build/bin/varnel" build -q "$p/system.toml" -o "$work/setup/system" ||
  { echo "e2e: cannot build the setups" >&2; exit 1; }

# --- The 64-bit prefix and what is looked at ----------------------------------------------------------
prefix=$work/prefix
p32=$work/prefix32
cleanup() {
  [ -d "$p32" ] && WINEPREFIX=$p32 wineserver -k 2>/dev/null
  e2e_session_end
}
e2e_at_exit cleanup
e2e_session_fresh "$work/pristine" "$prefix" || exit 1
c=$prefix/drive_c
# The use counts of a 64-bit product are kept in the 64-bit view, where Windows has the key too.
e2e_wine reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs' /reg:64 /f

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Wide'
shared_key='HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs'
fonts_key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts'
keys=()
for view in /reg:64 /reg:32; do
  keys+=("\"$uninstall_key\" /s $view" "\"HKLM\\Software\\Varnel Wide\" /s $view" "\"HKLM\\Software\\Varnel Wide Old\" /s $view"
         "\"HKLM\\Software\\Varnel Wide Module\" /s $view" "\"$shared_key\" $view" "\"$fonts_key\" /v \"Varnel Sans (TrueType)\" $view")
done
snapshot() {
  {
    e2e_files "$c/Program Files/Wide" "$c/Program Files (x86)/Wide"
    e2e_files -w '^wide|\$\$' "$c/windows/system32" "$c/windows/syswow64"
    e2e_files -w '^varnel|\$\$' "$c/windows/Fonts"
    find "$c/windows" -maxdepth 1 -iname 'varnel-*.jnl'
  } | sed "s|$prefix||"
  e2e_keys "${keys[@]}"
}
same_as() { snapshot >"$1.now"; diff "$1" "$1.now" >&2; }
only_in() {  # view, key [value name]: there in that view, not in the other
  local other=/reg:32
  [ "$1" = /reg:32 ] && other=/reg:64
  if [ -n "${3:-}" ]; then
    reg_has "$2" "$3" "$1" && not reg_has "$2" "$3" "$other"
  else
    key_exists "$2" "$1" && not key_exists "$2" "$other"
  fi
}
in_neither() { not key_exists "$1" /reg:64 && not key_exists "$1" /reg:32; }
same_text() { [ "${1,,}" = "${2,,}" ] || { echo "\"$1\" is not \"$2\"" >&2; return 1; }; }

app=$c/Program\ Files/Wide
installed_whole() {  # what an installation of version 2 leaves
  check "files in Program Files, not Program Files (x86)" bash -c "cmp '$p/wide.exe' '$app/wide.exe' && cmp '$p/bulk.bin' '$app/bulk.bin' && test ! -e '$c/Program Files (x86)/Wide'"
  check "the shared DLL in system32, not syswow64" bash -c "cmp '$p/wideshared.dll' '$c/windows/system32/wideshared.dll' && test ! -e '$c/windows/syswow64/wideshared.dll'"
  check "the module registered in the 64-bit view" only_in /reg:64 'HKLM\Software\Varnel Wide Module' Registered
  check "the uninstall entry in the 64-bit view only" only_in /reg:64 "$uninstall_key" UninstallString
  check "the [[registry]] values in the 64-bit view only" only_in /reg:64 'HKLM\Software\Varnel Wide' Home
  check "the installation folder as 64-bit programs name it" same_text "$(reg_value 'HKLM\Software\Varnel Wide' Home /reg:64)" 'C:\Program Files\Wide'
  check "#System# is System32 for 64-bit readers" same_text "$(reg_value 'HKLM\Software\Varnel Wide' System /reg:64)" 'C:\windows\system32'
  check "the value that asks for it in the 32-bit view only" only_in /reg:32 'HKLM\Software\Varnel Wide Old' Home
  check "the use count in the 64-bit view, named by System32" same_text "$(reg_value "$shared_key" 'C:\windows\system32\wideshared.dll' /reg:64)" 0x1
  check "the font in the fonts folder" cmp "$p/VarnelSans.ttf" "$c/windows/Fonts/VarnelSans.ttf"
  check "its Fonts value in the 64-bit view" same_text "$(reg_value "$fonts_key" 'Varnel Sans (TrueType)' /reg:64)" VarnelSans.ttf
}

# --- Installed silently and through the wizard, and removed again ---------------------------------------
snapshot >"$work/empty"
case_begin X64ProductInstalledSilently
code=$(e2e_run "$work/setup/x64/SETUP.EXE" /S)
check "exit code 0 (was $code)" [ "$code" = 0 ]
installed_whole
case_end

uninstalled() {  # the uninstall program of version 2 removes everything, in both views
  local code
  code=$(e2e_run 'C:\Program Files\Wide\UNINST.EXE' /S)
  check "uninstalled (was $code)" [ "$code" = 0 ]
  wait_gone "$app/UNINST.EXE"
  check "the module unregistered" in_neither 'HKLM\Software\Varnel Wide Module'
  check "the uninstall entry gone from both views" in_neither "$uninstall_key"
  check "the prefix as before the installation" same_as "$work/empty"
}
case_begin X64ProductUninstalled
uninstalled
case_end

case_begin X64ProductInstalledThroughTheWizard
wiz_start "$work/wizard" "$work/setup/x64/SETUP.EXE"
frame=$(win_find Welcome)
main=$(win_find 'Wide Setup' "$wiz_timeout" "$frame")
if check "wizard shown" test -n "$frame"; then
  check "destination page" wiz_next "$frame" alt+n 'Choose the Destination Folder'
  win_keys "$frame" alt+n
  wiz_answer 'Wide Setup' "$main" y >/dev/null  # the folder is made
  check "ready page" win_wait_name "$frame" 'Ready to Install'
  win_keys "$frame" alt+i
  check "finish page" win_wait_name "$frame" 'Setup Finished' 120
  win_keys "$frame" alt+f
fi
check "exit code 0" wiz_exit_is 0 "$work/wizard"
installed_whole
uninstalled
case_end

# --- Stopped part-way ---------------------------------------------------------------------------------
case_begin CancelledAtTheLastFileLeavesThePrefix
last=$(ls "$work/setup/x64"/SETUP.D* | sort | tail -1)
mv "$last" "$last.away"
code=$(e2e_run "$work/setup/x64/SETUP.EXE" /S)
mv "$last.away" "$last"
check "exit code 15: the last volume's prompt cancelled (was $code)" [ "$code" = 15 ]
check "the prefix as it was" same_as "$work/empty"
case_end

case_begin AModuleThatDoesNotRegisterStopsTheInstallation
code=$(e2e_run "$work/setup/refusing/SETUP.EXE" /S)
check "exit code 22 (was $code)" [ "$code" = 22 ]
check "the prefix as it was" same_as "$work/empty"
case_end

# --- An x86 version 1 upgraded by the x64 version 2 -------------------------------------------------------
case_begin UpgradeFromX86ToX64LeavesOneEntry
code=$(e2e_run "$work/setup/x86/SETUP.EXE" /S)
check "version 1 installed (was $code)" [ "$code" = 0 ]
check "version 1 in Program Files (x86)" test -f "$c/Program Files (x86)/Wide/wide.exe"
check "its entry in the 32-bit view" only_in /reg:32 "$uninstall_key" UninstallString
code=$(e2e_run "$work/setup/x64/SETUP.EXE" /S)
check "version 2 installed (was $code)" [ "$code" = 0 ]
check "one entry left, in the 64-bit view" only_in /reg:64 "$uninstall_key" UninstallString
check "it names version 2" same_text "$(reg_value "$uninstall_key" DisplayVersion /reg:64)" 2.0
check "version 1's folder removed" test ! -e "$c/Program Files (x86)/Wide"
installed_whole
uninstalled
case_end

# And the other way round: an x86 version 3 over the x64 version 2 removes it from its 64-bit
# places (its module unregistered, its use count given back) and leaves one entry, in the 32-bit
# view.
case_begin UpgradeFromX64ToX86LeavesOneEntry
code=$(e2e_run "$work/setup/x64/SETUP.EXE" /S)
check "version 2 installed (was $code)" [ "$code" = 0 ]
code=$(e2e_run "$work/setup/x86v3/SETUP.EXE" /S)
check "version 3 installed (was $code)" [ "$code" = 0 ]
check "one entry left, in the 32-bit view" only_in /reg:32 "$uninstall_key" UninstallString
check "it names version 3" same_text "$(reg_value "$uninstall_key" DisplayVersion /reg:32)" 3.0
check "version 2's folder removed" test ! -e "$app"
check "its shared DLL removed" test ! -e "$c/windows/system32/wideshared.dll"
check "its module unregistered" in_neither 'HKLM\Software\Varnel Wide Module'
check "its use count given back" not reg_has "$shared_key" 'C:\windows\system32\wideshared.dll' /reg:64
code=$(e2e_run 'C:\Program Files (x86)\Wide\UNINST.EXE' /S)
check "version 3 uninstalled (was $code)" [ "$code" = 0 ]
wait_gone "$c/Program Files (x86)/Wide/UNINST.EXE"
check "the prefix as before" same_as "$work/empty"
case_end

# Into the folder of the earlier version of the other architecture (chosen with /D=), both ways:
# the earlier entry lives in the other view, so the earlier version is removed first, not
# carried on; one entry is left, in the new version's view, and one uninstall removes it all.
case_begin AnUpgradeOfTheOtherArchitectureIntoItsFolderLeavesOneEntry
for way in 'x86 x64 /reg:64 C:\Program Files (x86)\Wide' 'x64 x86v3 /reg:32 C:\Program Files\Wide'; do
  read -r first second view folder <<<"$way"
  code=$(e2e_run "$work/setup/$first/SETUP.EXE" /S)
  check "$first installed (was $code)" [ "$code" = 0 ]
  code=$(e2e_run "$work/setup/$second/SETUP.EXE" /S "/D=$folder")
  check "$second installed into $folder (was $code)" [ "$code" = 0 ]
  check "$second: one entry left, in $view" only_in "$view" "$uninstall_key" UninstallString
  check "$second: it names that folder" same_text "$(reg_value "$uninstall_key" InstallLocation "$view")" "$folder"
  code=$(e2e_run "$folder\UNINST.EXE" /S)
  check "$second uninstalled (was $code)" [ "$code" = 0 ]
  unix=${folder#C:\\}
  wait_gone "$c/${unix//\\//}/UNINST.EXE"
  check "$second: the prefix as before" same_as "$work/empty"
done
case_end

# A log edited by hand names the 32-bit system folder's file of the shared DLL's name without the
# 64-bit flag: the uninstall program of a 64-bit product skips it, and removes the rest.
case_begin AnUnflaggedSystemFolderEntryIsSkipped
code=$(e2e_run "$work/setup/x64/SETUP.EXE" /S)
check "installed (was $code)" [ "$code" = 0 ]
printf 'not the product' >"$c/windows/syswow64/wideshared.dll"
check "log edited" python3 "$root/tests/e2e/edit_log.py" "$app/UNINST.DAT" add-file 'C:\windows\System32' wideshared.dll 0x30
code=$(e2e_run 'C:\Program Files\Wide\UNINST.EXE' /S)
check "exit code 3: an entry skipped (was $code)" [ "$code" = 3 ]
check "the 32-bit folder's file stays" test -f "$c/windows/syswow64/wideshared.dll"
rm -f "$c/windows/syswow64/wideshared.dll"
wait_gone "$app/UNINST.EXE"
check "the rest removed" same_as "$work/empty"
case_end

# Installed below #System#: the engine's file calls reach the folder through Sysnative, but
# what it writes down for others names it System32, as 64-bit programs do; its uninstall program,
# started as the uninstall entry names it, finds itself and its log through Sysnative.
case_begin BelowSystem32ItIsNamedAs64BitProgramsNameIt
code=$(e2e_run "$work/setup/system/SETUP.EXE" /S)
check "installed (was $code)" [ "$code" = 0 ]
check "into system32, not syswow64" bash -c "test -f '$c/windows/system32/WideSys/wide.exe' && test ! -e '$c/windows/syswow64/WideSys'"
for named in "$uninstall_key|InstallLocation" 'HKLM\Software\Varnel Wide|Home' 'HKLM\Software\Varnel Wide|Dir'; do
  check "${named#*|} names System32" same_text "$(reg_value "${named%|*}" "${named#*|}" /reg:64)" 'C:\windows\system32\WideSys'
done
check "no value names Sysnative" not grep -i sysnative <(e2e_keys "${keys[@]}")
check "the INI entry names System32" grep -qi '^Home=C:.windows.system32.WideSys' "$c/windows/varnelwide.ini"
link=$(find "$c" -iname wide.lnk | head -1)
check "the shortcut names System32, not Sysnative" bash -c "grep -aqi 'system32.WideSys.wide.exe' '$link' && ! grep -aqi sysnative '$link'"
command=$(reg_value "$uninstall_key" UninstallString /reg:64)
code=$(e2e_run "${command//\"/}" /S)
check "uninstalled as the entry says (was $code)" [ "$code" = 0 ]
wait_gone "$c/windows/system32/WideSys/UNINST.EXE"
check "the INI file that named it gone" test ! -e "$c/windows/varnelwide.ini"
check "the prefix as before the installation" same_as "$work/empty"
case_end

# --- A 32-bit prefix ----------------------------------------------------------------------------------------
case_begin X64SetupStopsOn32BitWindows
e2e_prefix32 "$p32"
c32=$p32/drive_c
look32() {
  e2e_files "$c32/Program Files" | sed "s|$p32||"
  find "$c32/windows" -maxdepth 1 -iname 'varnel-*.jnl'
  WINEPREFIX=$p32 WINEARCH=win32 wine reg query 'HKLM\Software' /s </dev/null 2>/dev/null | tr -d '\r' | grep -i -e wide -e varnel
}
look32 >"$work/p32.before"
code=$(e2e_wine32 "$p32" "$work/setup/x64/SETUP.EXE" /S; echo $?)
check "exit code 26 (was $code)" [ "$code" = 26 ]
# The wizard says it in a message box (list 6 text 26) before any page.
wizard32() {
  (
    e2e_wine_env "$p32"
    export HOME="$p32.home" WINEARCH=win32
    wiz_start "$work/wizard32" "$work/setup/x64/SETUP.EXE"
    box=$(win_find 'Wide Setup') && win_keys "$box" Return && wiz_exit_is 26 "$work/wizard32"
  )
}
check "the wizard says so and ends with exit code 26" wizard32
look32 >"$work/p32.after"
check "nothing written" diff "$work/p32.before" "$work/p32.after"
code=$(e2e_wine32 "$p32" "$work/setup/x86/SETUP.EXE" /S; echo $?)
check "the x86 setup installs there (was $code)" [ "$code" = 0 ]
check "into its Program Files" test -f "$c32/Program Files/Wide/wide.exe"
case_end

write_report
