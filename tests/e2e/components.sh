#!/usr/bin/env bash
# End to end: a product of three components (core, fixed; docs, chosen by default; extras, left
# out by default) and a file of none, built with varnel and installed silently under Wine in a
# prefix of its own. Only the chosen components' files, shortcuts, registry values and INI
# entries are there, and the log says which were installed. An upgrade in place over an
# installation whose docs were left out (its log says so) removes the docs' files, shortcut,
# value and INI entry and keeps the rest; the same upgrade stopped by a module that cannot
# register leaves everything as it was. One uninstall leaves the prefix as before the first run.
#
# Runs as one ctest test of the Windows build; writes a GoogleTest-style report to
# $VARNEL_RESULTS_DIR/e2e-components.xml, which scripts/test counts. Leaves nothing running.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARNEL_BUILD:-$root/build}
results=${VARNEL_RESULTS_DIR:-$build/win32/test-results}
work=$build/e2e-components
refusing=${VARNEL_REFUSING_MODULE:-$build/win32/test_refusing.dll}
e2e_suite=Components e2e_report=e2e-components
source "$root/scripts/lib/e2e.sh"

pristine=$work/pristine
prefix=$work/prefix
c=$prefix/drive_c
app="$c/Program Files (x86)/CompDemo"
programs="$c/ProgramData/Microsoft/Windows/Start Menu/Programs"
desktop=$c/users/Public/Desktop

# What the product touches, as text: its folder, shortcut folders, keys and INI file; with
# `names`, files by name and size only (no bytes, times).
snapshot() {  # file [names]
  local whole=()
  [ "${2:-}" = names ] && whole=(-w '^$')
  {
    e2e_files "${whole[@]}" "$app" "$programs" "$desktop" | sed "s|$c||"
    e2e_keys '"HKLM\Software\CompDemo" /s /reg:32' \
      '"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\CompDemo" /reg:32' | grep -v -i 'InstallDate'
    echo "== compdemo.ini"
    [ -f "$c/windows/compdemo.ini" ] && tr -d "\r" <"$c/windows/compdemo.ini" | grep -v "^$"
  } >"$1" 2>&1
}
# The names of the components that the installed log records as chosen, one a line.
logged_choice() {
  python3 - "$app/UNINST.DAT" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
pos = 0
while pos + 8 <= len(data):
    tag, _, length = struct.unpack_from('<HHI', data, pos)
    if tag == 0x1244:
        count, q = struct.unpack_from('<I', data, pos + 8)[0], pos + 12
        for _ in range(count):
            flags, n = data[q], struct.unpack_from('<H', data, q + 1)[0]
            if flags & 1:
                print(data[q + 3:q + 3 + n].decode())
            q += 3 + n
    pos += 8 + length
PY
}
present() { for f in "$@"; do [ -e "$f" ] || { echo "missing: $f" >&2; return 1; }; done; }
absent() { for f in "$@"; do [ ! -e "$f" ] || { echo "there: $f" >&2; return 1; }; done; }
ini_has() { [ -f "$c/windows/compdemo.ini" ] && grep -q "^$1=" "$c/windows/compdemo.ini"; }

# --- Build ---------------------------------------------------------------------------------------
rm -rf "$work/project" "$work/setup" "$work/setup2" "$work/setup3"
mkdir -p "$work/project/docs" "$work/project/extras"
echo core >"$work/project/core.txt"
echo readme >"$work/project/readme.txt"
echo manual >"$work/project/docs/manual.txt"
echo guide >"$work/project/docs/guide.txt"
echo tool >"$work/project/extras/tool.txt"
cp "$refusing" "$work/project/refusing.dll"
cat >"$work/project/project.toml" <<'EOF'
[setup]
name = "CompDemo"
version = "1.0"

[uninstall]
program = "UNINST.EXE"

[[components]]
name = "core"
title = "CompDemo"
fixed = true

[[components]]
name = "docs"
title = "Documentation"
description = "The manual and the guide."

[[components]]
name = "extras"
title = "Extra tools"
default = false

[[files]]
source = "readme.txt"

[[files]]
source = "core.txt"
component = "core"
shortcut_name = "Comp Core"
desktop_shortcut = "Comp Core"

[[files]]
source = "docs/guide.txt"
dest = 'docs\'
component = "docs"

[[files]]
source = "docs/manual.txt"
dest = 'docs\'
component = "docs"
shortcut_name = "Comp Manual"

[[files]]
source = "extras/tool.txt"
dest = "extras\\"
component = "extras"
shortcut_name = "Comp Tool"

[[registry]]
key = 'Software\CompDemo'
name = "Core"
value = 1
component = "core"

[[registry]]
key = 'Software\CompDemo'
name = "Docs"
value = '#Install#\docs'
component = "docs"

[[registry]]
key = 'Software\CompDemo'
name = "Extras"
value = 1
component = "extras"

[[ini]]
file = "compdemo.ini"
section = "Parts"
key = "Docs"
value = "yes"
component = "docs"

[[ini]]
file = "compdemo.ini"
section = "Parts"
key = "Extras"
value = "yes"
component = "extras"
EOF
"$build/bin/varnel" build -q "$work/project/project.toml" -o "$work/setup" || { echo "e2e-components: cannot build the setup" >&2; exit 1; }
setup=$work/setup/SETUP.EXE
# The same product with a module whose registration fails: its upgrade stops at the end, after
# the left-out components were removed, and is undone.
cp "$work/project/project.toml" "$work/project/broken.toml"
printf '\n[[files]]\nsource = "refusing.dll"\nregister = true\ncomponent = "core"\n' >>"$work/project/broken.toml"
"$build/bin/varnel" build -q "$work/project/broken.toml" -o "$work/setup2" || { echo "e2e-components: cannot build the broken setup" >&2; exit 1; }
broken=$work/setup2/SETUP.EXE
# The same product whose docs are not chosen by default.
python3 - "$work/project/project.toml" "$work/project/without-docs.toml" <<'PY'
import sys
s = open(sys.argv[1]).read().replace('description = "The manual and the guide."', 'description = "The manual and the guide."\ndefault = false')
open(sys.argv[2], 'w').write(s)
PY
"$build/bin/varnel" build -q "$work/project/without-docs.toml" -o "$work/setup3" || { echo "e2e-components: cannot build the setup without docs" >&2; exit 1; }
without_docs=$work/setup3/SETUP.EXE

# --- Cases ---------------------------------------------------------------------------------------
case_begin InstallsOnlyTheChosenComponents
e2e_session_fresh "$pristine" "$prefix"
snapshot "$work/before.txt"
check "installed" test "$(e2e_run "$setup" /S)" = 0
check "core, docs and the file of none" present "$app/core.txt" "$app/readme.txt" "$app/docs/manual.txt" "$app/docs/guide.txt"
check "extras left out" absent "$app/extras"
check "the chosen shortcuts" present "$programs/CompDemo/Comp Core.lnk" "$programs/CompDemo/Comp Manual.lnk" "$desktop/Comp Core.lnk"
check "the left-out shortcut" absent "$programs/CompDemo/Comp Tool.lnk"
check "the chosen values" test "$(reg_value 'HKLM\Software\CompDemo' Core)" = 0x1 -a -n "$(reg_value 'HKLM\Software\CompDemo' Docs)"
check "the left-out value" not reg_has 'HKLM\Software\CompDemo' Extras
check "the chosen INI entry" ini_has Docs
check "the left-out INI entry" not ini_has Extras
check "the log records the choice" test "$(logged_choice | tr '\n' ' ')" = "core docs "
case_end

# The docs left out, as a user who unchecks them at the next run would: the upgrade removes
# their entries and keeps the rest, and the run after it keeps the choice. What is left is what
# an installation that never chose the docs leaves.
case_begin AnUpgradeRemovesAComponentLeftOut
python3 "$root/tests/e2e/edit_log.py" "$app/UNINST.DAT" leave-out docs
check "upgraded" test "$(e2e_run "$setup" /S)" = 0
check "the docs are gone" absent "$app/docs" "$programs/CompDemo/Comp Manual.lnk"
check "the docs' value and INI entry are gone" not reg_has 'HKLM\Software\CompDemo' Docs
check "the docs' INI entry is gone" not ini_has Docs
check "the rest is kept" present "$app/core.txt" "$app/readme.txt" "$programs/CompDemo/Comp Core.lnk" "$desktop/Comp Core.lnk"
check "the core's value is kept" reg_has 'HKLM\Software\CompDemo' Core
check "no backup or journal left" test -z "$(find "$app" "$c/windows" -maxdepth 1 -name '*.$$*' -o -maxdepth 1 -name 'Varnel-*.jnl')"
check "the log records the new choice" test "$(logged_choice | tr '\n' ' ')" = "core "
check "installed again" test "$(e2e_run "$setup" /S)" = 0
check "the docs stay left out" absent "$app/docs"
snapshot "$work/upgraded.txt" names
e2e_session_fresh "$pristine" "$prefix"
check "installed without the docs" test "$(e2e_run "$without_docs" /S)" = 0
snapshot "$work/without-docs.txt" names
check "as an installation without the docs: $(diff "$work/without-docs.txt" "$work/upgraded.txt" | grep '^[<>]' | head -5 | tr '\n' ' ')" \
  diff "$work/without-docs.txt" "$work/upgraded.txt"
case_end

# Stopped at its end, after the docs were removed: everything is back as before the run. Then
# one uninstall takes away what is installed and leaves the prefix as before the first run.
case_begin AStoppedUpgradeLeavesTheComponentsAsTheyWere
e2e_session_fresh "$pristine" "$prefix"
check "installed" test "$(e2e_run "$setup" /S)" = 0
python3 "$root/tests/e2e/edit_log.py" "$app/UNINST.DAT" leave-out docs
snapshot "$work/docs-out.txt"
check "the upgrade stops at the module (22)" test "$(e2e_run "$broken" /S)" = 22
snapshot "$work/stopped.txt"
check "everything as before: $(diff "$work/docs-out.txt" "$work/stopped.txt" | grep '^[<>]' | head -5 | tr '\n' ' ')" \
  diff "$work/docs-out.txt" "$work/stopped.txt"
case_end

case_begin OneUninstallLeavesNothing
check "uninstalled" test "$(e2e_run "$app/UNINST.EXE" /S)" = 0
check "uninstall program gone" wait_gone "$app/UNINST.EXE"
sleep 0.5
snapshot "$work/after.txt"
check "as before: $(diff "$work/before.txt" "$work/after.txt" | grep '^[<>]' | head -5 | tr '\n' ' ')" \
  diff "$work/before.txt" "$work/after.txt"
case_end

e2e_session_end
write_report
