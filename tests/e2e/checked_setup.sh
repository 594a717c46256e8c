#!/usr/bin/env bash
# End-to-end tests of the engine's checks of what it reads: setups that varnel built from the
# Hello example, hand-edited by tests/e2e/setup_edit.py (names leaving their folders, texts that
# would be formatted with arguments that are not passed, flipped bytes in blocks, changed stream
# counts), installed silently under Wine. A refused setup exits 1 and writes nothing; `varnel
# verify` agrees with the engine on every setup; a multi-volume setup signed after the build
# (osslsigncode appends the signature) installs.
#
# Runs as one ctest test of the Windows build; writes a GoogleTest-style report to
# $VARNEL_RESULTS_DIR/e2e-checked.xml, which scripts/test counts. Leaves nothing running.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARNEL_BUILD:-$root/build}
results=${VARNEL_RESULTS_DIR:-$build/win32/test-results}
work=$build/e2e-checked
source "$root/scripts/lib/hello-setup.sh"

e2e_suite=CheckedSetup e2e_report=e2e-checked
source "$root/scripts/lib/e2e.sh"

varnel=$build/bin/varnel
edit() { python3 "$root/tests/e2e/setup_edit.py" "$@"; }
rm -rf "$work"
mkdir -p "$work/crafted"
hello_setup "$work/one" || { echo "e2e-checked: cannot build the Hello setup" >&2; exit 1; }
hello_setup "$work/volumes" --volume-size 150K || { echo "e2e-checked: cannot build the volumes" >&2; exit 1; }
setup=$work/one/setup/SETUP.EXE

prefix=$work/prefix
e2e_session_fresh "$build/e2e-checked-pristine" "$prefix" || exit 1
c=$prefix/drive_c

snapshot() {  # the prefix's files, less the temporary folders
  (cd "$c" && find . \( -path './users/*/Temp' -o -path './users/*/AppData/Local/Temp' -o -path './windows/temp' \) -prune -o -print |
    sort) >"$1"
  cp "$prefix/system.reg" "$1.reg"
}
unchanged() {  # snapshot: no file appeared or went, no registry key written
  snapshot "$work/after"
  diff -q "$1" "$work/after" && ! diff "$1.reg" "$work/after.reg" | grep -q -i -e hello -e varnel
}
# refused NAME EDIT...: the edited setup installs nothing and exits 1, and verify refuses it too
refused() {
  local name=$1
  shift
  edit "$setup" "$work/crafted/$name.EXE" "$@" || { check "$name: edited" false; return; }
  snapshot "$work/before"
  local code
  code=$(e2e_run "$work/crafted/$name.EXE" /S '/D=C:\Crafted')
  check "$name: exit code 1 (was $code)" test "$code" = 1
  check "$name: nothing written" unchanged "$work/before"
  check "$name: no folder C:\\Crafted" test ! -e "$c/Crafted"
  check "$name: verify refuses it" not "$varnel" verify "$work/crafted/$name.EXE"
}

# --- Names ------------------------------------------------------------------------------------------
case_begin NamesThatLeaveTheirFolderAreRefusedBeforeAnythingIsWritten
# File 1 is the read-me: its name (0), shortcut (1), group (2); file 0 has the desktop shortcut (4).
n=0
for e in 'name:1:0:..\..\..\windows\win.ini' 'name:1:0:\x' 'name:1:0:/../x' 'name:1:0:sub\..\..\x' 'name:1:0:x.' \
         'name:1:0:C:\x' 'name:1:0:readme.txt:stream' 'name:1:0:CON' 'name:1:0:COM\xb9.txt' 'name:1:0:CLOCK$' \
         'name:1:1:..\..\Startup\evil' 'name:1:2:..\..\..\Desktop' 'name:0:4:..\evil' 'name:0:4:x\..\..\evil'; do
  refused "name$((n++))" "$e"
done
case_end

# --- Texts used as formats ------------------------------------------------------------------------
case_begin TextsWithConversionsTheEngineDoesNotPassAreRefused
n=0
for e in 'text:6:28:Insert disk %s' 'text:6:22:%s is used by %s' 'text:6:29:%s %n' 'text:6:8:%s%s%s' 'text:2:7:%u MB' \
         'text:3:2:%d' 'text:5:4:%s: %s' 'text:8:6:%x'; do
  refused "text$((n++))" "$e"
done
case_end

# --- Flipped bytes in blocks ------------------------------------------------------------------------
case_begin AFlippedByteInAnyBlockIsRefused
for id in $(python3 - "$setup" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
o = struct.unpack_from('<I', d, d.find(bytes.fromhex('777767542948')) + 6)[0]
print(' '.join(str(struct.unpack_from('<H', d, o + 40 + 20 * i)[0]) for i in range(struct.unpack_from('<H', d, o + 34)[0])))
PY
); do
  refused "block$id" "flip-block:$id"
done
case_end

# --- Stream counts, signing ---------------------------------------------------------------------
# Each setup installs into a folder of its own; the engine succeeds exactly when verify does.
case_begin StreamCountsAreHonouredAndASignedSetupInstalls
vols=$work/volumes/setup
check "several volumes" test -f "$vols/SETUP.D02"
openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=Test -days 2 -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1
# Every variant gets a folder of its own with all the volumes.
variant() {  # name: a copy of the volume setup in $work/v/NAME
  rm -rf "$work/v/$1" && mkdir -p "$work/v/$1" && cp "$vols"/* "$work/v/$1/"
}
volume_count() {  # file delta
  python3 - "$1" "$2" <<'PY'
import struct, sys
d = bytearray(open(sys.argv[1], 'rb').read())
struct.pack_into('<I', d, 0, struct.unpack_from('<I', d, 0)[0] + int(sys.argv[2]))
open(sys.argv[1], 'wb').write(d)
PY
}
variant signed && rm "$work/v/signed/SETUP.EXE"
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -in "$vols/SETUP.EXE" -out "$work/v/signed/SETUP.EXE" >/dev/null 2>&1
check "signed" osslsigncode verify -CAfile "$work/cert.pem" -in "$work/v/signed/SETUP.EXE"
check "signature appended" test "$(stat -c %s "$work/v/signed/SETUP.EXE")" -gt "$(stat -c %s "$vols/SETUP.EXE")"
variant volume-tail && head -c 777 /dev/urandom >>"$work/v/volume-tail/SETUP.D01"
variant setup-count-up && edit "$vols/SETUP.EXE" "$work/v/setup-count-up/SETUP.EXE" count:1
variant setup-count-down && edit "$vols/SETUP.EXE" "$work/v/setup-count-down/SETUP.EXE" count:-1
variant signed-count-up && edit "$work/v/signed/SETUP.EXE" "$work/v/signed-count-up/SETUP.EXE" count:8
variant volume-count-up && volume_count "$work/v/volume-count-up/SETUP.D01" 1
variant volume-count-down && volume_count "$work/v/volume-count-down/SETUP.D01" -1
for v in signed:0 volume-tail:0 setup-count-up:1 setup-count-down:x signed-count-up:x volume-count-up:x volume-count-down:x; do
  name=${v%%:*} want=${v#*:}
  code=$(e2e_run "$work/v/$name/SETUP.EXE" /S "/D=C:\\Counts\\$name")
  if "$varnel" verify "$work/v/$name/SETUP.EXE" >/dev/null 2>&1; then sound=0; else sound=1; fi
  if [ "$want" = x ]; then
    check "$name: refused (was $code)" test "$code" != 0
  else
    check "$name: exit code $want (was $code)" test "$code" = "$want"
  fi
  check "$name: verify agrees with the engine (engine $code, verify $sound)" test "$([ "$code" = 0 ] && echo 0 || echo 1)" = "$sound"
  # Checked at once: the next variant is an upgrade of the same product and may take its place.
  [ "$want" = 0 ] && check "$name: hello.exe installed as built" cmp "$c/Counts/$name/hello.exe" "$work/volumes/project/hello.exe"
done
case_end

write_report
