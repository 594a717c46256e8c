#!/usr/bin/env bash
# End to end: a product whose names are Cyrillic, Greek and Chinese (files, folders, the product
# name, a program group and its shortcut, a desktop shortcut, a registry value, an INI entry and
# a wizard text), built by the Linux varnel and by
# varnel.exe (byte for byte the same), started silently from a folder whose name is outside
# every single-byte code page (C:\Загрузки), and removed by its UNINST.EXE: every name as the
# project wrote it, and nothing left against a snapshot taken before.
#
# Runs as one ctest test of the Windows build; writes a GoogleTest-style report to
# $VARNEL_RESULTS_DIR/e2e-unicode.xml, which scripts/test counts. Leaves nothing running.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARNEL_BUILD:-$root/build}
results=${VARNEL_RESULTS_DIR:-$build/win32/test-results}
work=$build/e2e-unicode
e2e_suite=UnicodeNames e2e_report=e2e-unicode
source "$root/scripts/lib/e2e.sh"

pristine=$work/pristine
prefix=$work/prefix
c=$prefix/drive_c
app="$c/Program Files (x86)/Тест Ωμέγα 测试"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Пример'
# A machine-wide installation's shortcuts: the all-users desktop and Start menu.
desktop() { echo "$c/users/Public/Desktop"; }
programs() { echo "$c/ProgramData/Microsoft/Windows/Start Menu/Programs"; }
# value_exists KEY NAME: by reg's exit code, since its listing shows names outside the console's
# code page as "?".
value_exists() { e2e_wine reg query "$1" /v "$2" /reg:32; }
# lnk_names LINK PATH: the shell link holds PATH whole, as UTF-16 or as the UTF-8 of the process's
# code page (Wine keeps the target's full path only in the link's ANSI form); a mangled name
# would match neither.
lnk_names() {
  python3 - "$1" "$2" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
sys.exit(not any(sys.argv[2].encode(e) in data for e in ('utf-16-le', 'utf-8')))
PY
}

# --- Build ---------------------------------------------------------------------------------------
rm -rf "$work/project" "$work/linux" "$work/windows"
mkdir -p "$work/project/файлы"
echo "Привет" >"$work/project/файлы/Привет.txt"
echo "Γειά σου" >"$work/project/файлы/αβγ.txt"
echo "你好" >"$work/project/файлы/中文.txt"
cat >"$work/project/project.toml" <<'TOML'
[setup]
name = "Пример"
default_dir = '#Program Files#\Тест Ωμέγα 测试'

[uninstall]
program = "UNINST.EXE"

[[files]]
source = "файлы/Привет.txt"
group = "Группа Ω"
shortcut_name = "Ярлык"
desktop_shortcut = "Рабочий"

[[files]]
source = "файлы/αβγ.txt"
dest = 'Ελληνικά\'

[[files]]
source = "файлы/中文.txt"
dest = '中文目录\中文.txt'

[[registry]]
root = "HKCU"
key = 'Software\Пример Ω'
name = "Папка"
value = '#Install#\中文目录'

[[ini]]
file = "пример.ini"
section = "Пути"
key = "Папка"
value = "#Install#"

[texts]
0.1 = "Добро пожаловать. Καλώς ήρθατε. 欢迎。"
TOML

case_begin WindowsBuilderWritesTheSameBytes
"$build/bin/varnel" build -q "$work/project/project.toml" -o "$work/linux"
check "the Linux varnel builds it" test -f "$work/linux/SETUP.EXE"
e2e_session_fresh "$pristine" "$prefix" || exit 1
out=$(e2e_output "$build/bin/varnel.exe" build -q 'Z:'"${work//\//\\}"'\project\project.toml' \
      -o 'Z:'"${work//\//\\}"'\windows' --engine 'Z:'"${build//\//\\}"'\bin\varnel-engine.exe')
check "varnel.exe builds it ($out)" test -f "$work/windows/SETUP.EXE"
check "SETUP.EXE byte for byte" cmp "$work/linux/SETUP.EXE" "$work/windows/SETUP.EXE"
rm -rf "$work/x-windows"
out=$(e2e_output "$build/bin/varnel.exe" extract 'Z:'"${work//\//\\}"'\windows\SETUP.EXE' \
      -d 'Z:'"${work//\//\\}"'\x-windows')
check "varnel.exe extracts the names as they are ($out)" test -f "$work/x-windows/中文目录/中文.txt"
listing=$("$build/bin/varnel" inspect "$work/linux/SETUP.EXE")
check "inspect shows the names" grep -q 'shortcut "Ярлык" in group "Группа Ω"' <<<"$listing"
case_end

# The manifest makes UTF-8 the process's code page whatever the system's is: the same under a
# Western (1252) and a Cyrillic (1251) ANSI code page. Wine takes the code page from LANG, and
# needs the host's locale of that name to map file names; they are made here when the host
# lacks them (glibc reads locales from LOCPATH).
export LOCPATH=$work/locale
mkdir -p "$LOCPATH"
snapshot() { e2e_files "$c/Program Files (x86)" "$(desktop)" "$(programs)" >"$1"; }
host_lang=${LANG:-C.UTF-8}
for lang in en_US.UTF-8 ru_RU.UTF-8; do
  case_begin "SilentInstallFromACyrillicFolderAndUninstall/${lang%%.*}"
  if ! e2e_locale "$LOCPATH" "$lang" && ! locale -a | grep -qix "${lang/UTF-8/utf8}"; then
    case_skip "the host has no locale $lang and localedef cannot make it (Debian: the locales package)"
    case_end
    continue
  fi
  e2e_session_fresh "$pristine" "$prefix" || exit 1
  export LANG=$lang
  snapshot "$work/before.txt"
  mkdir -p "$c/Загрузки"
  cp "$work/linux/SETUP.EXE" "$c/Загрузки/SETUP.EXE"
  check "installed from C:\\Загрузки" test "$(e2e_run 'C:\Загрузки\SETUP.EXE' /S)" = 0
  check "Cyrillic file" cmp "$app/Привет.txt" "$work/project/файлы/Привет.txt"
  check "Greek folder and file" cmp "$app/Ελληνικά/αβγ.txt" "$work/project/файлы/αβγ.txt"
  check "CJK folder and file" cmp "$app/中文目录/中文.txt" "$work/project/файлы/中文.txt"
  target='C:\Program Files (x86)\Тест Ωμέγα 测试\Привет.txt'
  check "group shortcut to the file" lnk_names "$(programs)/Группа Ω/Ярлык.lnk" "$target"
  check "desktop shortcut to the file" lnk_names "$(desktop)/Рабочий.lnk" "$target"
  check "uninstall key under the product's name" key_exists "$uninstall_key"
  check "registry value under its Cyrillic key" value_exists 'HKCU\Software\Пример Ω' 'Папка'
  check "INI file of a Cyrillic name" test -f "$c/windows/пример.ini"
  check "uninstall exit code 0" test "$(e2e_run "$app/UNINST.EXE" /S)" = 0
  check "installation folder gone" wait_gone "$app"
  check "uninstall key gone" not key_exists "$uninstall_key"
  check "registry key gone" not key_exists 'HKCU\Software\Пример Ω'
  check "INI file gone" test ! -e "$c/windows/пример.ini"
  snapshot "$work/after.txt"
  check "nothing left: $(diff "$work/before.txt" "$work/after.txt" | grep '^[<>]' | tr '\n' ' ')" \
    diff -q "$work/before.txt" "$work/after.txt"
  export LANG=$host_lang
  case_end
done

e2e_session_end
write_report
