#!/usr/bin/env bash
# End to end: products installed for one user. A "user" product installed silently under Wine in
# a prefix of its own (and through the wizard): its files below the user's AppData\Local\Programs, its uninstall entry, HKA
# and HKCR values below HKCU, its shortcuts in the user's own Start menu and desktop, nothing of
# it below HKLM, in the Windows folder or on the all-users desktop; its UNINST.EXE leaves the
# prefix as it was. A per-user font on Windows 7 (exit 36, nothing written) and on Windows 10. A
# "choose" product with /CURRENTUSER and /ALLUSERS: two installations, each removed from its own
# root (HKA values below HKCU and HKLM), leaving the prefix as it was; and through its scope
# page, only for me. A "choose" product without an uninstall name, installed for the user and
# removed from the user's roots.
#
# Runs as one ctest test of the Windows build; writes a GoogleTest-style report to
# $VARNEL_RESULTS_DIR/e2e-per-user.xml, which scripts/test counts. Leaves nothing running.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARNEL_BUILD:-$root/build}
results=${VARNEL_RESULTS_DIR:-$build/win32/test-results}
work=$build/e2e-per-user
e2e_suite=PerUser e2e_report=e2e-per-user
source "$root/scripts/lib/e2e.sh"
source "$root/scripts/lib/drive-wizard.sh"

pristine=$work/pristine
prefix=$work/prefix
c=$prefix/drive_c
font_source=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\PerUser'
fonts_key='Software\Microsoft\Windows NT\CurrentVersion\Fonts'
# What an installation may write below HKLM, and the product's keys below HKCU.
machine_keys=("\"HKLM\\Software\\PerUserDemo\" /s /reg:32" "\"HKLM\\$uninstall_key\" /s /reg:32"
              "\"HKLM\\Software\\Classes\\.peruser\" /s /reg:32" "\"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs\" /s /reg:32"
              "\"HKLM\\$fonts_key\" /reg:32")
user_keys=("\"HKCU\\Software\\PerUserDemo\" /s /reg:32" "\"HKCU\\$uninstall_key\" /s /reg:32"
           "\"HKCU\\Software\\Classes\\.peruser\" /s /reg:32" "\"HKCU\\$fonts_key\" /reg:32")
snapshot() {  # file: the keys, and the files of the user's profile, the Windows folder and the all-users folders
  {
    e2e_keys "${machine_keys[@]}" "${user_keys[@]}"
    e2e_files "$user_dir/AppData/Local/Programs" "$user_dir/AppData/Local/Microsoft/Windows/Fonts" \
      "$user_dir/AppData/Local/Varnel" "$user_dir/Desktop" "$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu" \
      "$c/users/Public/Desktop" "$c/ProgramData/Microsoft/Windows/Start Menu" "$c/Program Files (x86)/PerUser"
    find "$c/windows" -maxdepth 1 -type f | sort
  } | sed "s|$prefix||" >"$1"
}

# --- Build ---------------------------------------------------------------------------------------
project() {  # folder, scope, extra [[files]], extra [setup] keys
  rm -rf "$1" && mkdir -p "$1"
  echo "per user" >"$1/app.txt"
  [ -z "$3" ] || cp "$font_source" "$1/"
  cat >"$1/project.toml" <<EOF
[setup]
name = "PerUser"
scope = "$2"
version = "1.0"
page_title_in_frame = true   # the frame's caption names the page, which the wizard's driver reads
${4:-}

[registry_dir]
root = "HKA"
key = 'Software\\PerUserDemo'
value = "Home"

[uninstall]
program = "UNINST.EXE"

[[files]]
source = "app.txt"
shortcut_name = "PerUser App"
desktop_shortcut = "PerUser App"

[[registry]]
root = "HKA"
key = 'Software\\PerUserDemo'
name = "Runs"
value = 1

[[registry]]
root = "HKCR"
key = ".peruser"
value = "PerUser.Document"
$3
EOF
  "$build/bin/varnel" build -q "$1/project.toml" -o "$1/out"
}
project "$work/user" user "" || { echo "e2e-per-user: cannot build the user setup" >&2; exit 1; }
project "$work/choose" choose "" || { echo "e2e-per-user: cannot build the choose setup" >&2; exit 1; }
project "$work/nameless" choose "" 'uninstall_name = ""' ||
  { echo "e2e-per-user: cannot build the nameless setup" >&2; exit 1; }
font_files=$'[[files]]\nsource = "DejaVuSans.ttf"\nkind = "fonts"'
if [ -f "$font_source" ]; then
  project "$work/font" user "$font_files" || { echo "e2e-per-user: cannot build the font setup" >&2; exit 1; }
fi

# The user product with a second, incompressible file whose data runs on into a volume: without
# the volume a silent run stops at the last file (15) and is rolled back.
mkdir -p "$work/split"
head -c 300000 /dev/urandom >"$work/split-big.bin"
project "$work/split" user $'[[files]]\nsource = "../split-big.bin"' &&
  size=$(stat -c %s "$work/split/out/SETUP.EXE") &&
  "$build/bin/varnel" build -q "$work/split/project.toml" -o "$work/split/out" --volume-size $((size - 100000)) &&
  rm -f "$work/split/out/SETUP.D01.away" ||
  { echo "e2e-per-user: cannot build the split setup" >&2; exit 1; }

start() {
  e2e_session_fresh "$pristine" "$prefix"
  user_dir=$(ls -d "$c"/users/* | grep -v /Public | head -1)
  user_win="C:\\users\\$(basename "$user_dir")"
  # Windows makes the user's program folder with the profile; per-user products share it, and
  # none of them removes it.
  mkdir -p "$user_dir/AppData/Local/Programs"
}

# Next on the wizard's frame ($frame) until its page is NAME, at most three times.
next_until() {
  for _ in 1 2 3; do
    [ "$(xdotool getwindowname "$frame" 2>/dev/null)" = "$1" ] && return
    win_keys "$frame" alt+n
    sleep 0.5
  done
}

# The wizard on the directory page (frame and main window in $frame and $main): Next, the folder
# made, installed, finished.
install_from_directory_page() {
  win_keys "$frame" alt+n
  # The user's program folder exists; the product's folder below it is made after a question.
  box=$(win_find 'PerUser Setup' 10 "$main") && win_keys "$box" y
  check "ready page" win_wait_name "$frame" 'Ready to Install'
  win_keys "$frame" alt+i
  check "finish page" win_wait_name "$frame" 'Setup Finished' 120
  win_keys "$frame" alt+f
}

# --- Cases ---------------------------------------------------------------------------------------
case_begin UserProductGoesToTheUsersPlacesAndIsRemovedWhole
start
snapshot "$work/before.txt"
check "installed" test "$(e2e_run "$work/user/out/SETUP.EXE" /S)" = 0
programs="$user_dir/AppData/Local/Programs/PerUser"
check "files in the user's program folder" cmp "$work/user/app.txt" "$programs/app.txt"
check "uninstall program there" test -f "$programs/UNINST.EXE"
check "uninstall entry below HKCU" reg_is "HKCU\\$uninstall_key" UninstallString "\"$user_win\\AppData\\Local\\Programs\\PerUser\\UNINST.EXE\""
check "no uninstall entry below HKLM" not key_exists "HKLM\\$uninstall_key"
check "HKA value below HKCU" reg_is 'HKCU\Software\PerUserDemo' Runs 0x1
check "directory value below HKCU" reg_is 'HKCU\Software\PerUserDemo' Home "$user_win\\AppData\\Local\\Programs\\PerUser"
check "HKCR as HKCU\\Software\\Classes" reg_is 'HKCU\Software\Classes\.peruser' '(Default)' PerUser.Document
check "nothing of it below HKLM" not key_exists 'HKLM\Software\PerUserDemo'
check "no class below HKLM" not key_exists 'HKLM\Software\Classes\.peruser'
check "group shortcut in the user's Start menu" \
  test -f "$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/PerUser/PerUser App.lnk"
check "desktop shortcut on the user's desktop" test -f "$user_dir/Desktop/PerUser App.lnk"
check "nothing on the all-users desktop" test ! -e "$c/users/Public/Desktop/PerUser App.lnk"
check "no journal left" test -z "$(find "$c/windows" "$user_dir/AppData" -iname '*.jnl' 2>/dev/null)"
check "uninstalled" test "$(e2e_run "$programs/UNINST.EXE" /S)" = 0
check "uninstall program gone" wait_gone "$programs/UNINST.EXE"
sleep 0.5
snapshot "$work/after.txt"
check "prefix as before: $(diff "$work/before.txt" "$work/after.txt" | grep '^[<>]' | head -5 | tr '\n' ' ')" \
  diff "$work/before.txt" "$work/after.txt"
case_end

case_begin UserProductThroughTheWizard
start
wiz_start "$work/wizard" "$work/user/out/SETUP.EXE"
frame=$(win_find Welcome)
if check "wizard shown" test -n "$frame"; then
  main=$(win_find 'PerUser Setup' "$wiz_timeout" "$frame")
  next_until 'Choose the Destination Folder'
  check "directory page" win_wait_name "$frame" 'Choose the Destination Folder'
  install_from_directory_page
fi
check "exit code 0" wiz_exit_is 0 "$work/wizard"
check "files in the user's program folder" test -f "$user_dir/AppData/Local/Programs/PerUser/app.txt"
check "uninstall entry below HKCU" key_exists "HKCU\\$uninstall_key"
check "no uninstall entry below HKLM" not key_exists "HKLM\\$uninstall_key"
case_end

# The scope page of a "choose" product: preset to all users (Wine gives the run an administrator's
# rights); "only for me" installs in the user's places; Back from the folder returns to it.
case_begin ChooseOnlyForMeThroughTheScopePage
start
wiz_start "$work/wizard" "$work/choose/out/SETUP.EXE"
frame=$(win_find Welcome)
if check "wizard shown" test -n "$frame"; then
  main=$(win_find 'PerUser Setup' "$wiz_timeout" "$frame")
  next_until 'Choose the Users'
  check "scope page" win_wait_name "$frame" 'Choose the Users'
  win_keys "$frame" alt+m
  check "directory page" wiz_next "$frame" alt+n 'Choose the Destination Folder'
  check "back to the scope page" wiz_next "$frame" alt+b 'Choose the Users'
  check "directory page again" wiz_next "$frame" alt+n 'Choose the Destination Folder'
  install_from_directory_page
fi
check "exit code 0" wiz_exit_is 0 "$work/wizard"
check "files in the user's program folder" test -f "$user_dir/AppData/Local/Programs/PerUser/app.txt"
check "none in the system's" test ! -e "$c/Program Files (x86)/PerUser"
check "uninstall entry below HKCU" reg_is "HKCU\\$uninstall_key" InstallLocation "$user_win\\AppData\\Local\\Programs\\PerUser"
check "HKA below HKCU" reg_is 'HKCU\Software\PerUserDemo' Runs 0x1
check "no uninstall entry below HKLM" not key_exists "HKLM\\$uninstall_key"
case_end

case_begin UserProductStoppedAtTheLastFileIsUndone
start
snapshot "$work/before.txt"
mv "$work/split/out/SETUP.D01" "$work/split/out/SETUP.D01.away"
check "exit code 15" test "$(e2e_run "$work/split/out/SETUP.EXE" /S)" = 15
mv "$work/split/out/SETUP.D01.away" "$work/split/out/SETUP.D01"
snapshot "$work/after.txt"
check "prefix as before: $(diff "$work/before.txt" "$work/after.txt" | grep '^[<>]' | head -5 | tr '\n' ' ')" \
  diff "$work/before.txt" "$work/after.txt"
case_end

case_begin PerUserFontOnlyWhereWindowsHasThem
if [ ! -f "$font_source" ]; then
  case_skip "fonts-dejavu-core is not installed"
else
start
snapshot "$work/before.txt"
check "Windows 7: exit 36" test "$(e2e_run "$work/font/out/SETUP.EXE" /S)" = 36
snapshot "$work/after.txt"
check "nothing written" diff "$work/before.txt" "$work/after.txt"
wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
check "Windows 10: installed" test "$(e2e_run "$work/font/out/SETUP.EXE" /S)" = 0
fonts="$user_dir/AppData/Local/Microsoft/Windows/Fonts"
check "font in the user's font folder" cmp "$font_source" "$fonts/DejaVuSans.ttf"
check "its value names its full path" reg_is "HKCU\\$fonts_key" 'DejaVu Sans (TrueType)' \
  "$user_win\\AppData\\Local\\Microsoft\\Windows\\Fonts\\DejaVuSans.ttf"
check "not in the Windows fonts folder" test ! -e "$c/windows/Fonts/DejaVuSans.ttf"
programs="$user_dir/AppData/Local/Programs/PerUser"
check "uninstalled" test "$(e2e_run "$programs/UNINST.EXE" /S)" = 0
check "uninstall program gone" wait_gone "$programs/UNINST.EXE"
sleep 0.5
check "font file gone" test ! -e "$fonts/DejaVuSans.ttf"
check "font value gone" not reg_has "HKCU\\$fonts_key" 'DejaVu Sans (TrueType)'
fi
case_end

# One user's installation and every user's are two: each is registered and removed in its own root.
case_begin ChooseInstallsForTheUserAndForAllUsersSideBySide
start
snapshot "$work/before.txt"
check "/CURRENTUSER installed" test "$(e2e_run "$work/choose/out/SETUP.EXE" /S /CURRENTUSER)" = 0
check "/ALLUSERS installed" test "$(e2e_run "$work/choose/out/SETUP.EXE" /S /ALLUSERS)" = 0
mine="$user_dir/AppData/Local/Programs/PerUser" all="$c/Program Files (x86)/PerUser"
check "the user's files" test -f "$mine/app.txt"
check "every user's files" test -f "$all/app.txt"
check "the user's entry" reg_is "HKCU\\$uninstall_key" InstallLocation "$user_win\\AppData\\Local\\Programs\\PerUser"
check "every user's entry" reg_is "HKLM\\$uninstall_key" InstallLocation 'C:\Program Files (x86)\PerUser'
check "HKA of all users below HKLM" reg_is 'HKLM\Software\PerUserDemo' Runs 0x1
check "all users' desktop shortcut" test -f "$c/users/Public/Desktop/PerUser App.lnk"
check "all users' group shortcut" test -f "$c/ProgramData/Microsoft/Windows/Start Menu/Programs/PerUser/PerUser App.lnk"
check "the user's removed" test "$(e2e_run "$mine/UNINST.EXE" /S)" = 0
check "the user's uninstall program gone" wait_gone "$mine/UNINST.EXE"
sleep 0.5
check "the user's entry gone" not key_exists "HKCU\\$uninstall_key"
check "the user's value gone" not key_exists 'HKCU\Software\PerUserDemo'
check "every user's entry stays" key_exists "HKLM\\$uninstall_key"
check "every user's files stay" test -f "$all/app.txt"
check "every user's value stays" reg_is 'HKLM\Software\PerUserDemo' Runs 0x1
check "every user's removed" test "$(e2e_run "$all/UNINST.EXE" /S)" = 0
check "every user's uninstall program gone" wait_gone "$all/UNINST.EXE"
sleep 0.5
check "every user's entry gone" not key_exists "HKLM\\$uninstall_key"
check "all users' desktop shortcut gone" test ! -e "$c/users/Public/Desktop/PerUser App.lnk"
# The directory value (HKA) and the class (HKCR) of every user's go with it, and their keys.
snapshot "$work/after.txt"
check "prefix as before: $(diff "$work/before.txt" "$work/after.txt" | grep '^[<>]' | head -5 | tr '\n' ' ')" \
  diff "$work/before.txt" "$work/after.txt"
case_end

# Without an uninstall entry the log alone tells the uninstall program that the installation was
# for one user: its HKA and HKCR values and its shortcuts are the user's.
case_begin ChooseWithoutUninstallEntryIsRemovedFromTheUsersRoots
start
snapshot "$work/before.txt"
check "/CURRENTUSER installed" test "$(e2e_run "$work/nameless/out/SETUP.EXE" /S /CURRENTUSER)" = 0
mine="$user_dir/AppData/Local/Programs/PerUser"
check "HKA value below HKCU" reg_is 'HKCU\Software\PerUserDemo' Runs 0x1
check "no uninstall entry" not key_exists "HKCU\\$uninstall_key"
check "desktop shortcut on the user's desktop" test -f "$user_dir/Desktop/PerUser App.lnk"
check "uninstalled" test "$(e2e_run "$mine/UNINST.EXE" /S)" = 0
check "uninstall program gone" wait_gone "$mine/UNINST.EXE"
sleep 0.5
snapshot "$work/after.txt"
check "prefix as before: $(diff "$work/before.txt" "$work/after.txt" | grep '^[<>]' | head -5 | tr '\n' ' ')" \
  diff "$work/before.txt" "$work/after.txt"
case_end

e2e_session_end
write_report
