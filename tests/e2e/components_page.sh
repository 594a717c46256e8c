#!/usr/bin/env bash
# End to end: the components page of a product of three components (the first fixed), driven
# with xdotool under Wine. The space required follows each check and clear, the fixed component
# cannot be cleared, the description follows the row in focus; installed with one component
# cleared, only the chosen components' files, shortcuts and registry values are there.
#
# Runs as one ctest test of the Windows build; writes a GoogleTest-style report to
# $VARNEL_RESULTS_DIR/e2e-components-page.xml, which scripts/test counts. Leaves nothing running.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARNEL_BUILD:-$root/build}
results=${VARNEL_RESULTS_DIR:-$build/win32/test-results}
work=$build/e2e-components-page
e2e_suite=ComponentsPage e2e_report=e2e-components-page
source "$root/scripts/lib/e2e.sh"
source "$root/scripts/lib/drive-wizard.sh"
window_text=${VARNEL_WINDOW_TEXT:-$build/win32/e2e-window-text.exe}

pristine=$work/pristine
prefix=$work/prefix
c=$prefix/drive_c
app="$c/Program Files (x86)/Parts"
group="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Parts"

# --- Build ---------------------------------------------------------------------------------------
# Each file rounded up to 32 KB: core 32 KB, docs 128 KB, extras 224 KB.
rm -rf "$work/project" && mkdir -p "$work/project"
echo core >"$work/project/core.txt"
head -c 100000 /dev/urandom >"$work/project/docs.bin"
head -c 200000 /dev/urandom >"$work/project/extras.bin"
cat >"$work/project/project.toml" <<'EOF'
[setup]
name = "Parts"
page_title_in_frame = true   # the frame's caption names the page, which the wizard's driver reads

[[components]]
name = "core"
title = "Program"
description = "The program itself."
fixed = true

[[components]]
name = "docs"
title = "Documentation"
description = "The manuals."

[[components]]
name = "extras"
title = "Extras"
description = "Samples to start from."

[[files]]
source = "core.txt"
component = "core"

[[files]]
source = "docs.bin"
component = "docs"
group = "Parts"
shortcut_name = "Docs"

[[files]]
source = "extras.bin"
component = "extras"
group = "Parts"
shortcut_name = "Extras"

[[registry]]
root = "HKLM"
key = 'Software\Parts'
name = "Docs"
value = 1
component = "docs"

[[registry]]
root = "HKLM"
key = 'Software\Parts'
name = "Extras"
value = 1
component = "extras"
EOF
"$build/bin/varnel" build -q "$work/project/project.toml" -o "$work/setup" ||
  { echo "e2e-components-page: cannot build the setup" >&2; exit 1; }

page='Choose Components'  # the frame, named by the page's title
page_text() { wine "$window_text" "$page" "$1" 2>/dev/null | tr -d '\r'; }  # control: its text
shows() { [ "$(page_text "$1")" = "$2" ]; }
text_is() { wait_until "control $1 showing \"$2\"" shows "$1" "$2"; }  # within the wizard's time

# --- Cases ---------------------------------------------------------------------------------------
case_begin ClearedComponentIsLeftOut
e2e_session_fresh "$pristine" "$prefix"
xdotool mousemove 0 0  # off the page: the row under the mouse would be the one described
wiz_start "$work/wizard" "$work/setup/SETUP.EXE"
frame=$(win_find Welcome)
if check "wizard shown" test -n "$frame"; then
  main=$(win_find 'Parts Setup' "$wiz_timeout" "$frame")
  check "directory page" wiz_next "$frame" alt+n 'Choose the Destination Folder'
  win_keys "$frame" alt+n
  box=$(win_find 'Parts Setup' 10 "$main") && win_keys "$box" y
  check "components page" win_wait_name "$frame" 'Choose Components'
  check "every component's space" text_is 1016 "384 KB"
  check "free space shown" test -n "$(page_text 1019)"
  check "the first row's description" text_is 1001 "The program itself."
  # The focus is on the first row (fixed): Down and the space bar clear the documentation.
  win_keys "$frame" Down space
  check "description of the row in focus" text_is 1001 "The manuals."
  check "without the documentation" text_is 1016 "256 KB"
  # The fixed component stays checked: clearing the extras then leaves its 32 KB.
  win_keys "$frame" Up space Down Down space
  check "the fixed component alone" text_is 1016 "32.0 KB"
  win_keys "$frame" space
  check "the extras again" text_is 1016 "256 KB"
  check "ready page" wiz_next "$frame" alt+n 'Ready to Install'
  check "back to the components" wiz_next "$frame" alt+b 'Choose Components'
  check "the choice kept" text_is 1016 "256 KB"
  check "ready page again" wiz_next "$frame" alt+n 'Ready to Install'
  win_keys "$frame" alt+i
  check "finish page" win_wait_name "$frame" 'Setup Finished' 120
  win_keys "$frame" alt+f
fi
check "exit code 0" wiz_exit_is 0 "$work/wizard"
check "only the chosen files: $(ls "$app" 2>/dev/null | tr '\n' ' ')" test "$(ls "$app" 2>/dev/null | tr '\n' ' ')" = "core.txt extras.bin "
check "the extras' shortcut" test -f "$group/Extras.lnk"
check "no documentation shortcut" test ! -e "$group/Docs.lnk"
check "the extras' value" reg_is 'HKLM\Software\Parts' Extras 0x1
check "no documentation value" not reg_has 'HKLM\Software\Parts' Docs
case_end

e2e_session_end
write_report
