#!/usr/bin/env bash
# End to end: names of any script, and the systems whose code page is not UTF-8. Setups built
# with varnel are installed silently under Wine in a prefix of their own:
# - names at the limits: a destination of 259 UTF-16 units of 3-byte characters installs, a
#   crafted name one unit longer than the longest (158) is refused as damaged (exit 1), a folder
#   one unit longer stops the installation (exit 17) with nothing left;
# - the legacy fallback: the setup's manifest element for UTF-8 renamed, so that the process runs
#   under the code page that LANG gives Wine (1252 for en_US, 1251 for ru_RU) and its ANSI calls
#   really take that code page: a product of characters the code page holds installs with its
#   names right, also from a folder whose name the code page cannot hold (its volumes too); one
#   of characters it lacks, or a /D= folder the code page cannot hold, stops with exit code 27
#   before anything is written, silently or after the wizard's message;
# - an installation of an engine before UTF-8 (its log in the system's code page, 1252 or 1251,
#   and its uninstall program of install-data version 9), upgraded in place: the earlier files
#   are found and replaced, and one uninstall removes both versions and the folders made; a
#   setup that moves such an installation to another folder removes its files outside its
#   folder too (the program's own install data names them in that code page); a killed run's
#   journal of such an engine (version 2 and 1, named and written in the system's
#   code page) is recovered by the next setup.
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

# build NAME FILE [TOML [OPTION...]]: the setup of product NAME with one file FILE (and the
# project text TOML; varnel's options) into $work/NAME/SETUP.EXE, and a copy without the
# manifest's code page, LEGACY.EXE. A FILE named *.bin holds 300 KB of random bytes.
build() {
  local dir=$work/$1
  rm -rf "$dir" && mkdir -p "$dir/project"
  if [[ $2 == *.bin ]]; then head -c 300000 /dev/urandom >"$dir/project/$2"; else echo "$1" >"$dir/project/$2"; fi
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
  "$build/bin/varnel" build -q "$dir/project/project.toml" -o "$dir" "${@:4}" || return 1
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
build "$western" "café.txt" && build "$cyrillic" "привет.txt" "$settings" &&
  build Spanned "données.bin" "" --volume-size 200K || { echo "e2e-code-pages: cannot build" >&2; exit 1; }
# A Unix name holds at most 255 bytes, so under Wine a name of 3-byte characters holds 85 of them.
long_name=$(python3 -c 'print("中" * 83 + ".txt")')  # 87 units
build Long "$long_name" || { echo "e2e-code-pages: cannot build the long name" >&2; exit 1; }
python3 "$root/tests/e2e/setup_edit.py" "$work/Long/SETUP.EXE" "$work/Long/LONGER.EXE" \
  "name:0:0:$(python3 -c 'print("\\xE4\\xB8\\xAD" * 155 + ".txt")')" || exit 1

# earlier SCRIPT VERSION FILE...: the product Earlier of the files named (each holding its name
# and the version) into $work/earlier-SCRIPT-VERSION.
earlier() {
  local version=$2 dir=$work/earlier-$1-$2 f
  shift 2
  rm -rf "$dir" && mkdir -p "$dir/project"
  printf '[setup]\nname = "Earlier"\nversion = "%s"\ndefault_dir = "#Program Files#\\\\Earlier"\n' "$version" \
    >"$dir/project/project.toml"
  printf '\n[uninstall]\nprogram = "UNINST.EXE"\n' >>"$dir/project/project.toml"
  for f in "$@"; do
    echo "$f $version" >"$dir/project/$f"
    printf '\n[[files]]\nsource = "%s"\n' "$f" >>"$dir/project/project.toml"
  done
  "$build/bin/varnel" build -q "$dir/project/project.toml" -o "$dir"
}
# beside VERSION FILE: the product Beside into $work/beside-VERSION-FILE, of one file FILE, in the
# Windows folder in version 1.0, in the installation folder in 2.0.
beside() {
  local dir=$work/beside-$1-$2 kind=install
  [ "$1" = 2.0 ] || kind=windows
  rm -rf "$dir" && mkdir -p "$dir/project"
  echo "$2" >"$dir/project/$2"
  printf '[setup]\nname = "Beside"\nversion = "%s"\n\n[uninstall]\nprogram = "UNINST.EXE"\n\n[[files]]\nsource = "%s"\nkind = "%s"\n' \
    "$1" "$2" "$kind" >"$dir/project/project.toml"
  "$build/bin/varnel" build -q "$dir/project/project.toml" -o "$dir"
}
earlier western 1.0 café.txt décor.txt && earlier western 2.0 café.txt new.txt &&
  beside 1.0 décor.txt && beside 1.0 старый.txt && beside 2.0 new.txt &&
  earlier cyrillic 1.0 привет.txt старый.txt && earlier cyrillic 2.0 привет.txt new.txt ||
  { echo "e2e-code-pages: cannot build Earlier" >&2; exit 1; }

# Wine takes the code page from LANG and the Unix file names' charset from the C library's
# locale, which must exist for a name outside ASCII to reach the disk: the locales the cases
# use are made here (the locales package's sources) where the host has none.
export LOCPATH=$work/locales
for l in en_US ru_RU; do
  e2e_locale "$LOCPATH" "$l.UTF-8" ||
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

# The setup opens itself and its volumes by its wide name; a folder given that the code page
# cannot hold is refused as one it cannot name.
case_begin StartsFromAFolderTheCodePageCannotName
e2e_session_fresh "$pristine" "$prefix"
mkdir -p "$c/Загрузки"
cp "$work/$western/LEGACY.EXE" "$c/Загрузки/SETUP.EXE"
check "installed from C:\\Загрузки under 1252" test "$(LANG=en_US.UTF-8 e2e_run 'C:\Загрузки\SETUP.EXE' /S)" = 0
check "its file" test -f "$programs/$western/café.txt"
mkdir -p "$c/Загрузки/Spanned"
cp "$work/Spanned/LEGACY.EXE" "$c/Загрузки/Spanned/SETUP.EXE"
cp "$work/Spanned"/SETUP.D* "$c/Загрузки/Spanned/"
check "a setup of volumes" test -f "$c/Загрузки/Spanned/SETUP.D01"
check "installed from there" test "$(LANG=en_US.UTF-8 e2e_run 'C:\Загрузки\Spanned\SETUP.EXE' /S)" = 0
check "its file whole" cmp "$work/Spanned/project/données.bin" "$programs/Spanned/données.bin"
check "/D= of a folder 1252 cannot hold" test "$(LANG=en_US.UTF-8 e2e_run "$work/$western/LEGACY.EXE" /S '/D=C:\Программы')" = 27
check "the installation there untouched" test -f "$programs/$western/café.txt"
case_end

# What an engine before UTF-8 left: the texts of its log in the system's code page, its
# uninstall program's install data of version 9. Each system holds only its own script's names.
case_begin AnEarlierEnginesLogInTheSystemsCodePage
for system in "en_US cp1252 western C:\\Café\\Earlier café.txt décor.txt" \
              "ru_RU cp1251 cyrillic C:\\Программы\\Earlier привет.txt старый.txt"; do
  read -r locale codepage script folder kept dropped <<<"$system"
  e2e_session_fresh "$pristine" "$prefix"
  app=$(winepath -u "$folder" 2>/dev/null)
  check "$locale: 1.0 installed" test "$(LANG=$locale.UTF-8 e2e_run "$work/earlier-$script-1.0/SETUP.EXE" /S "/D=$folder")" = 0
  check "$locale: its log recoded" python3 "$root/tests/e2e/edit_log.py" "$app/UNINST.DAT" recode "$codepage"
  check "$locale: its program of version 9" python3 "$root/tests/e2e/setup_edit.py" "$app/UNINST.EXE" "$app/UNINST.EXE" version:9
  check "$locale: 2.0 over it" test "$(LANG=$locale.UTF-8 e2e_run "$work/earlier-$script-2.0/SETUP.EXE" /S)" = 0
  check "$locale: $kept replaced" grep -q "2.0" "$app/$kept"
  check "$locale: $dropped kept" test -f "$app/$dropped"
  check "$locale: one uninstall" test "$(LANG=$locale.UTF-8 e2e_run "$app/UNINST.EXE" /S)" = 0
  sleep 0.5
  check "$locale: nothing left of either version: $(ls -R "$(dirname "$app")" 2>&1 | tr '\n' ' ')" \
    test ! -e "$(dirname "$app")"
done
case_end

# The uninstall program of an engine before UTF-8 names its files (install data of version 9) as
# that engine took them, in the system's code page: a setup that moves the product to another
# folder removes the earlier version's files also outside its folder.
case_begin AnEarlierEnginesProgramNamesItsFilesInTheSystemsCodePage
for system in "en_US cp1252 décor.txt" "ru_RU cp1251 старый.txt"; do
  read -r locale codepage made <<<"$system"
  e2e_session_fresh "$pristine" "$prefix"
  app="$programs/Beside"
  check "$locale: 1.0 installed" test "$(LANG=$locale.UTF-8 e2e_run "$work/beside-1.0-$made/SETUP.EXE" /S)" = 0
  check "$locale: its file in the Windows folder" test -f "$c/windows/$made"
  named=$(python3 -c 'import sys; print("".join("\\x%02X" % b for b in sys.argv[1].encode(sys.argv[2])))' "$made" "$codepage")
  check "$locale: its log recoded" python3 "$root/tests/e2e/edit_log.py" "$app/UNINST.DAT" recode "$codepage"
  check "$locale: its program of version 9, the name in the code page" \
    python3 "$root/tests/e2e/setup_edit.py" "$app/UNINST.EXE" "$app/UNINST.EXE" "name:1:0:$named" version:9
  check "$locale: 2.0 in another folder" \
    test "$(LANG=$locale.UTF-8 e2e_run "$work/beside-2.0-new.txt/SETUP.EXE" /S '/D=C:\Other\Beside')" = 0
  check "$locale: the earlier file removed" test ! -e "$c/windows/$made"
  check "$locale: and the earlier folder" test ! -e "$app"
done
case_end

# A killed run of an engine before UTF-8 left its journal: named by the hash of the uninstall
# name's bytes in the system's code page, its texts in that code page; it created a file.
case_begin AnEarlierEnginesJournalInTheSystemsCodePage
for system in "en_US cp1252 $western 2 créé.txt" "ru_RU cp1251 $cyrillic 1 создан.txt"; do
  read -r locale codepage product version made <<<"$system"
  e2e_session_fresh "$pristine" "$prefix"
  mkdir -p "$programs/$product" && echo killed >"$programs/$product/$made"
  journal=$(python3 - "$product" "$made" "$codepage" "$version" "$c/windows" <<'PY'
import struct, sys
name, made, codepage, version, windows = sys.argv[1:6]
raw = name.encode(codepage)
h = 0x811C9DC5
for b in raw.upper():  # ASCII letters only
    h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
def text(s): b = s.encode(codepage); return struct.pack('<H', len(b)) + b
folder = 'C:\\Program Files (x86)\\' + name
body = b''.join(struct.pack('<HHI', tag, 0, len(t)) + t
                for tag, t in ((4, text(folder)), (2, text(folder + '\\' + made))))
identity = text(name) + text(folder) + text('') if version == '2' else b''
path = '%s/Varnel-%08X.jnl' % (windows, h)
open(path, 'wb').write(b'VJRN' + struct.pack('<HH', int(version), 0) + identity + body)
print(path)
PY
)
  check "$locale: version $version planted" test -f "$journal"
  check "$locale: the next setup installs" test "$(LANG=$locale.UTF-8 e2e_run "$work/$product/SETUP.EXE" /S)" = 0
  check "$locale: the killed run's file undone" test ! -e "$programs/$product/$made"
  check "$locale: the journal gone" test ! -e "$journal"
  check "$locale: the product installed" uninstall_key "$product"
done
case_end

e2e_session_end
write_report
