#!/usr/bin/env bash
# End to end: names of any script, and the systems whose code page is not UTF-8. Setups built
# with varnel are installed silently under Wine in a prefix of their own:
# - names at the limits: a destination of 259 UTF-16 units of 3-byte characters installs, a
#   crafted name one unit longer than the longest (158) is refused as damaged (exit 1), a folder
#   one unit longer stops the installation (exit 17) with nothing left;
# - the legacy fallback: the setup's manifest element for UTF-8 renamed, so that the process runs
#   under the code page that LANG gives Wine (1252 for en_US, 1251 for ru_RU) and its ANSI calls
#   really take that code page: a product of characters the code page holds installs with its
#   names right, also from a folder whose name the code page cannot hold; one of characters it
#   lacks stops with exit code 27 before anything is written, silently or after the wizard's
#   message.
#
# Runs as one ctest test of the Windows build; writes a GoogleTest-style report to
# $VARNEL_RESULTS_DIR/e2e-code-pages.xml, which scripts/test counts. Leaves nothing running.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARNEL_BUILD:-$root/build}
results=${VARNEL_RESULTS_DIR:-$build/win32/test-results}
work=$build/e2e-code-pages
e2e_suite=CodePages e2e_report=e2e-code-pages
source "$root/scripts/lib/e2e.sh"
source "$root/scripts/lib/drive-wizard.sh"

pristine=$work/pristine
prefix=$work/prefix
c=$prefix/drive_c
programs="$c/Program Files (x86)"
trap e2e_session_end EXIT

# build NAME FILE [TOML]: the setup of product NAME with one file FILE (and the project text
# TOML) into $work/NAME/SETUP.EXE, and a copy without the manifest's code page, LEGACY.EXE.
build() {
  local dir=$work/$1
  rm -rf "$dir" && mkdir -p "$dir/project"
  echo "$1" >"$dir/project/$2"
  cat >"$dir/project/project.toml" <<EOF
[setup]
name = "$1"
default_dir = '#Program Files#\\$1'

[uninstall]
program = "UNINST.EXE"

[[files]]
source = "$2"
${3:-}
EOF
  "$build/bin/varnel" build -q "$dir/project/project.toml" -o "$dir" || return 1
  python3 - "$dir/SETUP.EXE" "$dir/LEGACY.EXE" <<'PY' || return 1
import sys
data = open(sys.argv[1], 'rb').read()
# Same length, so that nothing moves: an element of another name, which the loader ignores.
legacy = data.replace(b'activeCodePage', b'activeCodePagX')
assert legacy != data
open(sys.argv[2], 'wb').write(legacy)
PY
}

western=Café cyrillic=Привет
settings='
[[registry]]
key = '"'"'Software\Привет'"'"'
name = "Имя"
value = "Значение"

[[ini]]
file = "привет.ini"
section = "Раздел"
key = "Ключ"
value = "Значение"'
build "$western" "café.txt" && build "$cyrillic" "привет.txt" "$settings" || { echo "e2e-code-pages: cannot build" >&2; exit 1; }
# A Unix name holds at most 255 bytes, so under Wine a name of 3-byte characters holds 85 of them.
long_name=$(python3 -c 'print("中" * 83 + ".txt")')  # 87 units
build Long "$long_name" || { echo "e2e-code-pages: cannot build the long name" >&2; exit 1; }
python3 "$root/tests/e2e/setup_edit.py" "$work/Long/SETUP.EXE" "$work/Long/LONGER.EXE" \
  "name:0:0:$(python3 -c 'print("\\xE4\\xB8\\xAD" * 155 + ".txt")')" || exit 1

# Wine takes the code page from LANG and the Unix file names' charset from the C library's
# locale, which must exist for a name outside ASCII to reach the disk: the locales the cases
# use are made here (the locales package's sources) where the host has none.
export LOCPATH=$work/locales
for l in en_US ru_RU; do
  [ -d "$LOCPATH/$l.UTF-8" ] || { mkdir -p "$LOCPATH" && localedef -i $l -f UTF-8 "$LOCPATH/$l.UTF-8"; } ||
    { echo "e2e-code-pages: cannot make the locale $l.UTF-8" >&2; exit 1; }
done

uninstall_key() { key_exists "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$1"; }

# --- Cases ---------------------------------------------------------------------------------------
case_begin NamesAtTheLimitsOfAWindowsPath
e2e_session_fresh "$pristine" "$prefix"
folder=$(python3 -c 'print("C:\\" + "中" * 84 + "\\" + "中" * 83)')  # 3 + 168 + 1 + 87 = 259 units
check "259 units install" test "$(e2e_run "$work/Long/SETUP.EXE" /S "/D=$folder")" = 0
check "the file has its whole name" test -f "$(winepath -u "$folder")/$long_name"
check "a name of 159 units is damaged data" test "$(e2e_run "$work/Long/LONGER.EXE" /S '/D=C:\Other')" = 1
check "nothing of it" test ! -e "$c/Other"
check "a folder one unit longer stops" test "$(e2e_run "$work/Long/SETUP.EXE" /S "/D=${folder}中")" = 17
check "and leaves no file" test ! -e "$(winepath -u "${folder}中")/$long_name"
case_end

# What a program of any code page reads back: the registry's own text is UTF-16, and an INI
# file made for texts beyond ASCII is UTF-16 with its byte-order mark.
case_begin RegistryAndIniReadBackByAUnicodeProgram
e2e_session_fresh "$pristine" "$prefix"
check "installed" test "$(LANG=en_US.UTF-8 e2e_run "$work/$cyrillic/SETUP.EXE" /S)" = 0
rm -f "$work/export.reg"
e2e_wine reg export 'HKLM\Software\Привет' "Z:$work/export.reg" /reg:32 /y
check "the value, as reg.exe exports it" grep -q '^"Имя"="Значение"' <(iconv -f UTF-16 -t UTF-8 "$work/export.reg")
check "the INI file is UTF-16" python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
sys.exit(0 if data[:2] == b"\xff\xfe" and "[Раздел]\r\nКлюч=Значение" in data[2:].decode("utf-16-le") else 1)' \
  "$c/windows/привет.ini"
case_end

case_begin CharactersOfTheCodePageInstallUnderIt
e2e_session_fresh "$pristine" "$prefix"
check "western under 1252" test "$(LANG=en_US.UTF-8 e2e_run "$work/$western/LEGACY.EXE" /S)" = 0
check "its file" test -f "$programs/$western/café.txt"
check "cyrillic under 1251" test "$(LANG=ru_RU.UTF-8 e2e_run "$work/$cyrillic/LEGACY.EXE" /S)" = 0
check "its file" test -f "$programs/$cyrillic/привет.txt"
check "its uninstall key" uninstall_key "$cyrillic"
case_end

case_begin CharactersTheCodePageLacksStopBeforeWriting
e2e_session_fresh "$pristine" "$prefix"
e2e_files "$programs" "$c/windows/Temp" >"$work/before.txt"
check "cyrillic under 1252" test "$(LANG=en_US.UTF-8 e2e_run "$work/$cyrillic/LEGACY.EXE" /S)" = 27
check "western under 1251" test "$(LANG=ru_RU.UTF-8 e2e_run "$work/$western/LEGACY.EXE" /S)" = 27
e2e_files "$programs" "$c/windows/Temp" >"$work/after.txt"
check "nothing written: $(diff "$work/before.txt" "$work/after.txt" | grep '^[<>]' | tr '\n' ' ')" \
  diff "$work/before.txt" "$work/after.txt"
check "no uninstall key" not uninstall_key "$cyrillic"
# The wizard says so first. Its caption is the setup title as the code page shows it.
LANG=en_US.UTF-8 wiz_start "$work/wizard" "$work/$cyrillic/LEGACY.EXE"
check "the wizard's message" wiz_answer '.* Setup' "" Return
check "then exit code 27" wiz_exit_is 27 "$work/wizard"
check "nothing written by the wizard" not uninstall_key "$cyrillic"
case_end

case_begin StartsFromAFolderTheCodePageCannotName
e2e_session_fresh "$pristine" "$prefix"
mkdir -p "$c/Загрузки"
cp "$work/$western/LEGACY.EXE" "$c/Загрузки/SETUP.EXE"
check "installed from C:\\Загрузки under 1252" test "$(LANG=en_US.UTF-8 e2e_run 'C:\Загрузки\SETUP.EXE' /S)" = 0
check "its file" test -f "$programs/$western/café.txt"
case_end

e2e_session_end
write_report
