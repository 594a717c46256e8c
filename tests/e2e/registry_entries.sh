#!/usr/bin/env bash
# End to end: a product with [[registry]] and [[ini]] entries (a file association, values of each
# type, values and INI entries that were there before) built with varnel, installed silently
# under Wine in a prefix of its own and removed by its UNINST.EXE. The keys and INI files the
# product touches are compared with a snapshot taken before the installation: what was there
# before is there again with its data, what the product kept (uninstall = false) stays, and
# nothing else is left; also after a reinstallation and an upgrade into the same folder (the
# later logs keep what the first found), with the publisher's folder that the first made.
#
# Runs as one ctest test of the Windows build; writes a GoogleTest-style report to
# $VARNEL_RESULTS_DIR/e2e-registry.xml, which scripts/test counts. Leaves nothing running.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARNEL_BUILD:-$root/build}
results=${VARNEL_RESULTS_DIR:-$build/win32/test-results}
work=$build/e2e-registry
e2e_suite=RegistryEntries e2e_report=e2e-registry
source "$root/scripts/lib/e2e.sh"

pristine=$work/pristine
prefix=$work/prefix
c=$prefix/drive_c
publisher="$c/Program Files (x86)/RegPub"
app="$publisher/RegDemo"

# The keys and files the product touches, as text.
keys=('HKCR\.regdemo' 'HKCR\RegDemo.Document' 'HKLM\Software\RegDemo' 'HKCU\Software\RegDemo Tree'
      'HKCU\Software\Shared Prior' 'HKCU\Software\Shared Keep')
snapshot() {  # file
  local k queries=()
  for k in "${keys[@]}"; do queries+=("\"$k\" /s /reg:32"); done
  e2e_keys "${queries[@]}" >"$1"
  for f in regdemo.ini shared.ini; do
    echo "== $f"
    [ -f "$c/windows/$f" ] && tr -d "\r" <"$c/windows/$f" | grep -v "^$"
  done >>"$1"
}

# --- Build ---------------------------------------------------------------------------------------
rm -rf "$work/project" "$work/setup"
mkdir -p "$work/project"
echo "RegDemo" >"$work/project/regdemo.txt"
cat >"$work/project/project.toml" <<'EOF'
[setup]
name = "RegDemo"
default_dir = '#Program Files#\RegPub\RegDemo'
version = "1.0"

[uninstall]
program = "UNINST.EXE"

[[files]]
source = "regdemo.txt"

[[registry]]
root = "HKCR"
key = ".regdemo"
value = "RegDemo.Document"

[[registry]]
root = "HKCR"
key = 'RegDemo.Document\shell\open\command'
value = '"#Install#\regdemo.txt" "%1"'

[[registry]]
key = 'Software\RegDemo'
name = "Runs"
value = 7

[[registry]]
key = 'Software\RegDemo'
name = "Paths"
value = ["#Install#", "#Windows#"]

[[registry]]
key = 'Software\RegDemo'
name = "Home"
type = "expand_sz"
value = '%SystemRoot%\regdemo'

[[registry]]
root = "HKCU"
key = 'Software\RegDemo Tree'
name = "Cache"
value = "on"
delete_key = true

[[registry]]
root = "HKCU"
key = 'Software\Shared Prior'
name = "Mode"
value = "new"

[[registry]]
root = "HKCU"
key = 'Software\Shared Prior'
name = "Added"
value = "x"

[[registry]]
root = "HKCU"
key = 'Software\Shared Keep'
name = "Kept"
value = "mine"
uninstall = false

[[ini]]
file = "regdemo.ini"
section = "Paths"
key = "Home"
value = "#Install#"

[[ini]]
file = "shared.ini"
section = "Main"
key = "Mode"
value = "new"

[[ini]]
file = "shared.ini"
section = "Extra"
key = "Added"
value = "yes"
EOF
"$build/bin/varnel" build -q "$work/project/project.toml" -o "$work/setup" || { echo "e2e-registry: cannot build the setup" >&2; exit 1; }
setup=$work/setup/SETUP.EXE
# Version 2 writes one value anew and no longer writes a value and an INI entry of version 1.
rm -rf "$work/project2" "$work/setup2"
cp -r "$work/project" "$work/project2"
python3 - "$work/project2/project.toml" <<'PY'
import sys
p = sys.argv[1]
s = open(p).read().replace('version = "1.0"', 'version = "2.0"').replace('value = 7', 'value = 8')
s = s.replace("""[[registry]]
root = "HKCU"
key = 'Software\\Shared Prior'
name = "Added"
value = "x"
""", "").replace("""[[ini]]
file = "shared.ini"
section = "Extra"
key = "Added"
value = "yes"
""", "")
open(p, "w").write(s)
PY
"$build/bin/varnel" build -q "$work/project2/project.toml" -o "$work/setup2" || { echo "e2e-registry: cannot build version 2" >&2; exit 1; }
setup2=$work/setup2/SETUP.EXE

start() {
  e2e_session_fresh "$pristine" "$prefix"
  # What was there before: a value the product overwrites, one it leaves, an INI file it shares.
  e2e_wine reg add 'HKCU\Software\Shared Prior' /v Mode /d old /f /reg:32
  e2e_wine reg add 'HKCU\Software\Shared Prior' /v Untouched /t REG_DWORD /d 5 /f /reg:32
  printf '[Main]\r\nMode=old\r\nKeep=1\r\n' >"$c/windows/shared.ini"
}

# The uninstall, then the keys, INI files and folders as in before.txt (the kept value aside).
uninstalled_as_before() {
  check "uninstalled" test "$(e2e_run "$app/UNINST.EXE" /S)" = 0
  check "uninstall program gone" wait_gone "$app/UNINST.EXE"
  sleep 0.5
  check "kept value stays" test "$(reg_entry 'HKCU\Software\Shared Keep' Kept)" = "REG_SZ    mine"
  e2e_wine reg delete 'HKCU\Software\Shared Keep' /f /reg:32
  snapshot "$work/after.txt"
  check "keys and INI files as before: $(diff "$work/before.txt" "$work/after.txt" | grep '^[<>]' | tr '\n' ' ')" \
    diff "$work/before.txt" "$work/after.txt"
  check "publisher's folder gone" test ! -e "$publisher"
}

# --- Cases ---------------------------------------------------------------------------------------
case_begin InstalledThenUninstalledLeavesWhatWasThereBefore
start
snapshot "$work/before.txt"
check "installed" test "$(e2e_run "$setup" /S)" = 0
check "association" test "$(reg_entry 'HKCR\.regdemo' '(Default)')" = "REG_SZ    RegDemo.Document"
check "command with the folder" test "$(reg_entry 'HKCR\RegDemo.Document\shell\open\command' '(Default)')" = \
  'REG_SZ    "C:\Program Files (x86)\RegPub\RegDemo\regdemo.txt" "%1"'
check "dword" test "$(reg_entry 'HKLM\Software\RegDemo' Runs)" = "REG_DWORD    0x7"
check "multi_sz" test "$(reg_entry 'HKLM\Software\RegDemo' Paths)" = 'REG_MULTI_SZ    C:\Program Files (x86)\RegPub\RegDemo\0C:\windows'
check "expand_sz" test "$(reg_entry 'HKLM\Software\RegDemo' Home)" = 'REG_EXPAND_SZ    %SystemRoot%\regdemo'
check "overwritten" test "$(reg_entry 'HKCU\Software\Shared Prior' Mode)" = "REG_SZ    new"
check "INI entry" grep -q 'Home=C:\\Program Files (x86)\\RegPub\\RegDemo' "$c/windows/regdemo.ini"
check "shared INI overwritten" grep -q 'Mode=new' "$c/windows/shared.ini"
# The product's own data below a key it deletes whole.
e2e_wine reg add 'HKCU\Software\RegDemo Tree\Sub' /v Data /d 1 /f /reg:32
uninstalled_as_before
check "Program Files stays" test -d "$c/Program Files (x86)"
case_end

# The second and third runs find the values the first wrote: those stay the product's, so the
# one uninstall gives back what was there before the first run, not the first run's values.
case_begin ReinstalledAndUpgradedThenUninstalledLeavesWhatWasThereBefore
start
snapshot "$work/before.txt"
check "installed" test "$(e2e_run "$setup" /S)" = 0
check "publisher's folder made" test -d "$publisher"
check "installed again" test "$(e2e_run "$setup" /S)" = 0
check "upgraded" test "$(e2e_run "$setup2" /S)" = 0
check "new value" test "$(reg_entry 'HKLM\Software\RegDemo' Runs)" = "REG_DWORD    0x8"
uninstalled_as_before
case_end

# Into another folder the setup first takes the earlier installation away (its whole key with the
# product's data in it too), then writes its own: one uninstall of the later one leaves what was
# there before the first.
case_begin UpgradedIntoAnotherFolderThenUninstalledLeavesWhatWasThereBefore
start
snapshot "$work/before.txt"
check "installed" test "$(e2e_run "$setup" /S)" = 0
e2e_wine reg add 'HKCU\Software\RegDemo Tree\Sub' /v Data /d 1 /f /reg:32
check "upgraded elsewhere" test "$(e2e_run "$setup2" /S '/D=C:\RegElse')" = 0
check "the earlier folders are gone" test ! -e "$publisher"
check "the whole key was taken away" not key_exists 'HKCU\Software\RegDemo Tree\Sub'
check "the command names the new folder" test "$(reg_entry 'HKCR\RegDemo.Document\shell\open\command' '(Default)')" = \
  'REG_SZ    "C:\RegElse\regdemo.txt" "%1"'
check "the value of version 1 only is gone" test -z "$(reg_entry 'HKCU\Software\Shared Prior' Added)"
app=$c/RegElse uninstalled_as_before
check "the new folder is gone" test ! -e "$c/RegElse"
case_end

case_begin AValueChangedSinceIsKept
start
check "installed" test "$(e2e_run "$setup" /S)" = 0
e2e_wine reg add 'HKCU\Software\Shared Prior' /v Mode /d "the user's" /f /reg:32
e2e_wine reg add 'HKLM\Software\RegDemo' /v Runs /t REG_DWORD /d 8 /f /reg:32
sed -i 's/^Home=.*/Home=D:\\Elsewhere\r/' "$c/windows/regdemo.ini"
check "uninstalled" test "$(e2e_run "$app/UNINST.EXE" /S)" = 0
check "uninstall program gone" wait_gone "$app/UNINST.EXE"
sleep 0.5
check "changed value kept" test "$(reg_entry 'HKCU\Software\Shared Prior' Mode)" = "REG_SZ    the user's"
check "changed dword kept" test "$(reg_entry 'HKLM\Software\RegDemo' Runs)" = "REG_DWORD    0x8"
check "other values of the key gone" not test -n "$(reg_entry 'HKLM\Software\RegDemo' Paths)"
check "changed INI entry kept" grep -q 'Home=D:\\Elsewhere' "$c/windows/regdemo.ini"
check "association gone" not key_exists 'HKCR\.regdemo'
check "command key chain gone" not key_exists 'HKCR\RegDemo.Document'
case_end

e2e_session_end
write_report
