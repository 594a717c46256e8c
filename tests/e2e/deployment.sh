#!/usr/bin/env bash
# End-to-end tests of the switches an administrator deploys with, under Wine in a prefix of its
# own: the log of /LOG= (of an installation, of its uninstall, of an installation rolled back at
# a file in use, of a run killed part-way, and of the wizard's questions), /NORESTART with a file
# in use, /COMPONENTS=, and the refusal of switches the programs do not take, silently and in a
# message box (as /? shows the switches). The log's lines are read as the README gives their forms.
#
# Runs as one ctest test of the Windows build; writes a GoogleTest-style report to
# $VARNEL_RESULTS_DIR/e2e-deployment.xml, which scripts/test counts. Leaves nothing running.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARNEL_BUILD:-$root/build}
results=${VARNEL_RESULTS_DIR:-$build/win32/test-results}
hold=${VARNEL_HOLD_FILE:-$build/win32/e2e-hold-file.exe}
work=$build/e2e-deployment
source "$root/scripts/lib/hello-setup.sh"
source "$root/scripts/lib/drive-wizard.sh"

e2e_suite=Deployment e2e_report=e2e-deployment
source "$root/scripts/lib/e2e.sh"

pristine=$work/pristine
prefix=$work/prefix
c=$prefix/drive_c
app="$c/Program Files (x86)/Hello"
mkdir -p "$work"
hello_setup "$work/hello" || { echo "e2e-deployment: cannot build the Hello setup" >&2; exit 1; }
setup=$work/hello/setup/SETUP.EXE
e2e_session_fresh "$pristine" "$prefix" || exit 1
mkdir -p "$c/deploy logs"
logs="$c/deploy logs"

# log_is FILE EXIT PATTERN...: FILE is a log of the run as the README gives it: UTF-8, every line
# ended by CR LF, "Setup: " or "Uninstall: " with the product and its version first, then the
# command line, "Exit code: EXIT" last (EXIT "-": a killed run, no exit line), and a line matching
# each PATTERN (a Python regular expression, matched against whole lines, case-insensitive).
log_is() {
  python3 - "$@" <<'PY'
import re, sys
path, code, patterns = sys.argv[1], sys.argv[2], sys.argv[3:]
data = open(path, 'rb').read()
text = data.decode('utf-8')
if not text.endswith('\r\n'):
    sys.exit('the log does not end with a whole line')
lines = text[:-2].split('\r\n')
if any('\r' in l or '\n' in l for l in lines):
    sys.exit('a line break that is not CR LF')
first = re.fullmatch(r'(Setup|Uninstall): (Hello|NoRestart|Many|Parts) 1\.2', lines[0])
if not first or not lines[1].startswith('Command line: '):
    sys.exit('first lines: %r' % lines[:2])
exits = [l for l in lines if l.startswith('Exit code: ')]
if code == '-':
    if exits:
        sys.exit('a killed run wrote %r' % exits)
elif exits != ['Exit code: ' + code] or lines[-1] != exits[0]:
    sys.exit('exit lines %r, wanted %s last' % (exits, code))
for p in patterns:
    if not any(re.fullmatch(p, l, re.I) for l in lines):
        sys.exit('no line matches %r in:\n' % p + '\n'.join(lines))
PY
}
installed_dir='C:\\Program Files \(x86\)\\Hello'
# hold_file WINDOWS-PATH UNIX-PATH: another program holds the file open without sharing, as a
# running program holds its own, until release_file.
hold_file() {
  e2e_start "$hold" "$1" 30
  holder=$! held=$2.held
  for _ in $(seq 100); do [ -f "$held" ] && break; sleep 0.1; done
}
release_file() {
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
  rm -f "$held"
}

# --- Refused switches ------------------------------------------------------------------------------
case_begin UnknownSwitchesAndAnUnwritableLogChangeNothing
code=$(e2e_run "$setup" /S /FOO)
check "unknown switch: exit code 34 (was $code)" [ "$code" = 34 ]
code=$(e2e_run "$setup" /S '/LOG=C:\deploy logs\refused.log' /Components=x /NOCANCEL)
check "the first unknown switch: exit code 34 (was $code)" [ "$code" = 34 ]
check "the refusal is logged" log_is "$logs/refused.log" 34
code=$(e2e_run "$setup" /S '/LOG=C:\no such folder\setup.log')
check "a log that cannot be created: exit code 17 (was $code)" [ "$code" = 17 ]
check "nothing installed" test ! -e "$app"
case_end

# --- With windows: /? and an unknown switch in a message box, the wizard's questions in the log ------------
case_begin TheWizardsBoxesAndQuestions
for run in help:/?:0 unknown:/FOO:34; do
  IFS=: read -r name switch want <<<"$run"
  wiz_start "$work/$name" "$setup" "$switch"
  box=$(win_find 'Hello 1.2 Setup')
  check "$switch: a message box" test -n "$box" && win_keys "$box" Return
  check "$switch: exit code $want once it is closed" wiz_exit_is "$want" "$work/$name"
done
wiz_start "$work/leave" "$setup" '/LOG=C:\deploy logs\wizard.log'
frame=$(win_find Welcome)
main=$(win_find 'Hello 1.2 Setup' "$wiz_timeout" "$frame")
if check "wizard shown" test -n "$frame"; then
  win_keys "$frame" Escape
  box=$(wiz_answer 'Hello 1.2 Setup' "$main" y)
  check "leaving is asked" test -n "$box"
  check "the cancel is told" wiz_answer 'Hello 1.2 Setup' "$main $box" Return
fi
check "left: exit code 15" wiz_exit_is 15 "$work/leave"
check "the question and its answer are logged" log_is "$logs/wizard.log" 15 \
  'Question: Setup is not finished\. Do you want to leave Setup\?' 'Answer: Yes' \
  'Message: The installation was cancelled\..*' 'Answer: OK'
check "nothing installed" test ! -e "$app"
case_end

# --- The log of an installation and of its uninstall -------------------------------------------------
case_begin LogOfAnInstallation
code=$(e2e_run "$setup" /S '/LOG=C:\deploy logs\setup.log')
check "installed (was $code)" [ "$code" = 0 ]
check "the log names each file installed, the registry values and INI entries" log_is "$logs/setup.log" 0 \
  'Command line: /S "?/LOG=C:\\deploy logs\\setup\.log"?' \
  "Installed: $installed_dir\\\\hello\.exe" "Installed: $installed_dir\\\\readme\.txt" \
  "Installed: $installed_dir\\\\UNINST\.EXE" 'Installed: C:\\windows\\(system32|syswow64)\\hellocom\.dll' \
  'Installed: C:\\windows\\Fonts\\DejaVuSans\.ttf' \
  'Registry value set: HKLM\\Software\\Varnel Examples\\Hello\\InstallDir' \
  'Registry value set: HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Hello\\UninstallString' \
  'INI entry set: hello\.ini \[Hello\] InstallDir'
case_end

case_begin LogOfAnUninstall
code=$(e2e_run "$app/UNINST.EXE" /S '/LOG=C:\deploy logs\uninstall.log')
check "removed (was $code)" [ "$code" = 0 ]
wait_gone "$app/UNINST.EXE"
check "the log names each file removed and the values taken back" log_is "$logs/uninstall.log" 0 \
  "Removed: $installed_dir\\\\hello\.exe" "Removed: $installed_dir\\\\readme\.txt" \
  'Removed: C:\\windows\\(system32|syswow64)\\hellocom\.dll' 'Removed: C:\\windows\\Fonts\\DejaVuSans\.ttf' \
  'Registry value deleted: HKLM\\Software\\Varnel Examples\\Hello\\InstallDir' \
  'INI entry deleted: hello\.ini \[Hello\] InstallDir' \
  'Registry key deleted: HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Hello'
case_end

# --- A rolled-back installation: a file held open by another program ------------------------------------
case_begin LogOfARolledBackInstallation
code=$(e2e_run "$setup" /S)
check "installed first (was $code)" [ "$code" = 0 ]
hold_file 'C:\Program Files (x86)\Hello\readme.txt' "$app/readme.txt"
code=$(e2e_run "$setup" /S '/LOG=C:\deploy logs\rolled-back.log')
release_file
check "stopped at the file in use (was $code)" [ "$code" = 22 ]
check "the log gives the question, the silent answer, the file and the steps undone" \
  log_is "$logs/rolled-back.log" 22 \
  "Question: The file $installed_dir\\\\readme\.txt is in use.*" 'Answer: Abort' \
  "Not installed: $installed_dir\\\\readme\.txt \(error 22\)" "Undone: $installed_dir\\\\hello\.exe"
case_end

# --- /NORESTART: a file in use that only the restart replaces ---------------------------------------------
case_begin NoRestartWithAFileInUse
mkdir -p "$work/restart"
printf 'the old settings\r\n' >"$c/windows/varnel-norestart.txt"
printf 'the new settings\r\n' >"$work/restart/varnel-norestart.txt"
cat >"$work/restart/project.toml" <<'TOML'
[setup]
name = "NoRestart"
version = "1.2"
default_dir = "#Program Files#\\NoRestart"
[[files]]
source = "varnel-norestart.txt"
dest = "varnel-norestart.txt"
kind = "windows"
TOML
"$build/bin/varnel" build -q "$work/restart/project.toml" -o "$work/restart/setup"
hold_file 'C:\windows\varnel-norestart.txt' "$c/windows/varnel-norestart.txt"
code=$(e2e_run "$work/restart/setup/SETUP.EXE" /S /NORESTART '/LOG=C:\deploy logs\norestart.log')
release_file
check "exit code 33 (was $code)" [ "$code" = 33 ]
check "the log says the file waits for the restart" log_is "$logs/norestart.log" 33 \
  'Replaced at restart: C:\\windows\\varnel-norestart\.txt'
check "the old file is still in place" grep -q old "$c/windows/varnel-norestart.txt"
case_end

# --- /COMPONENTS=: exactly the components named, and the fixed ones -----------------------------------
case_begin ComponentsOfTheCommandLine
mkdir -p "$work/parts"
for f in core manual tool readme; do echo "$f" >"$work/parts/$f.txt"; done
cat >"$work/parts/project.toml" <<'TOML'
[setup]
name = "Parts"
version = "1.2"
default_dir = "C:\\Parts"
[uninstall]
program = "UNINST.EXE"
[[components]]
name = "core"
title = "Parts"
fixed = true
[[components]]
name = "docs"
title = "Documentation"
[[components]]
name = "extras"
title = "Extra tools"
default = false
[[files]]
source = "readme.txt"
[[files]]
source = "core.txt"
component = "core"
[[files]]
source = "manual.txt"
component = "docs"
[[files]]
source = "tool.txt"
component = "extras"
TOML
"$build/bin/varnel" build -q "$work/parts/project.toml" -o "$work/parts/setup"
code=$(e2e_run "$work/parts/setup/SETUP.EXE" /S /COMPONENTS=Extras,nosuch '/LOG=C:\deploy logs\parts.log')
check "installed (was $code)" [ "$code" = 0 ]
check "the fixed component, the one named and the files of none" \
  bash -c "cd '$c/Parts' && test -f core.txt -a -f tool.txt -a -f readme.txt -a ! -e manual.txt"
check "the log names the file left out and the name ignored" log_is "$logs/parts.log" 0 \
  'Skipped \(not chosen\): manual\.txt' 'Component ignored: nosuch' 'Installed: C:\\Parts\\tool\.txt'
case_end

# --- A run killed part-way leaves the lines of what it did --------------------------------------------------
case_begin KilledRunLeavesAReadableLog
mkdir -p "$work/many/data"
python3 - "$work/many/data" <<'PY'
import os, random, sys
random.seed(7)
for i in range(300):
    open(os.path.join(sys.argv[1], 'file%03d.bin' % i), 'wb').write(random.randbytes(16384))
PY
cat >"$work/many/project.toml" <<'TOML'
[setup]
name = "Many"
version = "1.2"
default_dir = "C:\\Many"
[uninstall]
program = "UNINST.EXE"
[[files]]
source = "data/*.bin"
dest = ""
TOML
"$build/bin/varnel" build -q "$work/many/project.toml" -o "$work/many/setup"
# Killed once five files are in: a loaded machine may still let the run end first, then it is
# tried again (the next run recovers the killed one's journal first).
for try in 1 2 3; do
  rm -f "$logs/killed.log"
  e2e_wine "$work/many/setup/SETUP.EXE" /S '/LOG=C:\deploy logs\killed.log' &
  running=$!
  for _ in $(seq 1000); do
    n=$(grep -c '^Installed: ' "$logs/killed.log" 2>/dev/null)
    [ "${n:-0}" -ge 5 ] && break
    sleep 0.01
  done
  wineserver -k
  wait "$running" 2>/dev/null
  grep -q '^Exit code: ' "$logs/killed.log" || break
done
check "the log of the killed run is whole lines, without an exit code" log_is "$logs/killed.log" - \
  'Installed: C:\\Many\\file00[0-4]\.bin'
check "it stopped part-way" bash -c "[ \$(grep -c '^Installed: ' '$logs/killed.log') -lt 300 ]"
case_end

write_report
