#!/usr/bin/env bash
# End-to-end tests of a product's identity under Wine: the Windows builder (varnel.exe) against
# the Linux one, a product signed as it is built, and upgrades of an installed product.
#
# Runs as one ctest test of the Windows build; writes a GoogleTest-style report to
# $VARNEL_RESULTS_DIR/e2e-identity.xml, which scripts/test counts. Leaves nothing running.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VARNEL_BUILD:-$root/build}
results=${VARNEL_RESULTS_DIR:-$build/win32/test-results}
work=$build/e2e-identity
source "$root/scripts/lib/hello-setup.sh"

e2e_suite=Identity e2e_report=e2e-identity
source "$root/scripts/lib/e2e.sh"

pristine=$work/pristine
prefix=$work/prefix
fresh_prefix() {
  e2e_session_fresh "$pristine" "$prefix"
}
fresh_prefix || exit 1
c=$prefix/drive_c

varnel_win() { e2e_output "$build/bin/varnel.exe" "$@"; }

# --- The Windows builder ------------------------------------------------------------------------
# The Hello example, plus a file whose times are kept: the one input that goes through the
# system's own file-time call on each side.
rm -rf "$work/hello"
hello_stage "$work/hello/project"
printf 'kept\n' >"$work/hello/project/times.txt"
touch -d '2021-03-04 05:06:07.123456789' "$work/hello/project/times.txt"
printf '\n[[files]]\nsource = "times.txt"\nkeep_times = true\n' >>"$work/hello/project/project.toml"
project_win='Z:'${work//\//\\}'\hello\project\project.toml'

case_begin WindowsBuilderWritesTheSameBytes
# Both packing methods and a solid setup, each split into volumes.
sed 's/^\[setup\]$/[setup]\ncompression = "lzma"/' "$work/hello/project/project.toml" >"$work/hello/project/lzma.toml"
sed 's/^\[setup\]$/[setup]\ncompression = "lzma"\nsolid = true/' "$work/hello/project/project.toml" >"$work/hello/project/solid.toml"
for method in project lzma solid; do
  rm -rf "$work/hello/linux-$method" "$work/hello/windows-$method"
  "$build/bin/varnel" build -q "$work/hello/project/$method.toml" -o "$work/hello/linux-$method" --volume-size 300K
  out=$(varnel_win build -q "${project_win%project.toml}$method.toml" -o 'Z:'"${work//\//\\}"'\hello\windows-'$method \
        --volume-size 300K --engine 'Z:'"${build//\//\\}"'\bin\varnel-engine.exe')
  check "$method: varnel.exe build succeeds ($out)" test -f "$work/hello/windows-$method/SETUP.EXE"
  check "$method: volumes" test -f "$work/hello/linux-$method/SETUP.D01"
  check "$method: the same files" diff <(ls "$work/hello/linux-$method") <(ls "$work/hello/windows-$method")
  for f in "$work/hello/linux-$method"/*; do
    check "$method: $(basename "$f") byte for byte" cmp "$f" "$work/hello/windows-$method/$(basename "$f")"
  done
done
check "the two methods pack differently" bash -c "! cmp -s '$work/hello/linux-project/SETUP.D01' '$work/hello/linux-lzma/SETUP.D01'"
case_end

case_begin WindowsBuilderInspectsVerifiesAndExtractsWithWindowsPaths
setup_win='Z:'${work//\//\\}'\hello\windows-project\SETUP.EXE'
out=$(varnel_win verify "$setup_win")
check "verify: sound ($out)" grep -q 'sound: 6 files' <<<"$out"
# The listing is the Linux builder's, but for the setup's own path in its first line.
check "inspect lists what the Linux builder lists" diff <("$build/bin/varnel" inspect "$work/hello/linux-project/SETUP.EXE" | tail -n +2) \
  <(varnel_win inspect "$setup_win" | tail -n +2)
rm -rf "$work/hello/x-linux" "$work/hello/x-windows"
"$build/bin/varnel" extract "$work/hello/linux-project/SETUP.EXE" -d "$work/hello/x-linux" >/dev/null
out=$(varnel_win extract "$setup_win" -d 'Z:'"${work//\//\\}"'\hello\x-windows')
check "extract: every file ($out)" grep -q 'extracted 6 files' <<<"$out"
check "extracted the same files and bytes" diff -r "$work/hello/x-linux" "$work/hello/x-windows"
case_end

# --- Signing ---------------------------------------------------------------------------------------
snapshot() {  # file: the prefix's files (less the temporary folders and Wine's caches)
  (cd "$c" && find . \( -path './users/*/Temp' -o -path './users/*/AppData/Local/Temp' \) -prune -o -print |
    grep -v -i -e '/temp/' -e 'wine_gecko' | sort) >"$1"
}

case_begin SignedBuildStaysSignedThroughInstallAndUninstall
if ! command -v osslsigncode >/dev/null; then
  case_skip "osslsigncode is not installed (scripts/bootstrap installs it)"
else
  sign=$work/sign
  rm -rf "$sign" && mkdir -p "$sign"
  openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=Varnel-Test -days 2 -keyout "$sign/key.pem" -out "$sign/cert.pem" >/dev/null 2>&1
  # osslsigncode writes a new file: the command signs to a temporary one and moves it back.
  signer="sh -c 'osslsigncode sign -certs \"$sign/cert.pem\" -key \"$sign/key.pem\" -in \"\$1\" -out \"\$1.signed\" && mv \"\$1.signed\" \"\$1\"' sign {file}"
  verifies() { osslsigncode verify -CAfile "$sign/cert.pem" -in "$1" >/dev/null 2>&1; }
  for variant in whole volumes; do
    opts=() && [ $variant = volumes ] && opts=(--volume-size 300K)
    out=$("$build/bin/varnel" build -q "$work/hello/project/project.toml" -o "$sign/$variant" --sign "$signer" "${opts[@]}" 2>&1)
    check "$variant: built with --sign ($out)" test -f "$sign/$variant/SETUP.EXE"
    [ $variant = volumes ] && check "volumes: volumes written, unsigned" bash -c "test -f '$sign/volumes/SETUP.D01' && ! osslsigncode extract-signature -in '$sign/volumes/SETUP.D01' -out /dev/null >/dev/null 2>&1"
    check "$variant: SETUP.EXE verifies" verifies "$sign/$variant/SETUP.EXE"
    check "$variant: varnel verify accepts it" "$build/bin/varnel" verify "$sign/$variant/SETUP.EXE"
    "$build/bin/varnel" extract "$sign/$variant/SETUP.EXE" -d "$sign/$variant-x" >/dev/null
    check "$variant: the packed UNINST.EXE verifies" verifies "$sign/$variant-x/UNINST.EXE"
    fresh_prefix
    snapshot "$sign/before.txt"
    code=$(e2e_run "$sign/$variant/SETUP.EXE" /S '/D=C:\Signed')
    check "$variant: installs silently (exit $code)" [ "$code" = 0 ]
    check "$variant: hello.exe installed" cmp "$work/hello/project/hello.exe" "$c/Signed/hello.exe"
    check "$variant: the installed UNINST.EXE verifies" verifies "$c/Signed/UNINST.EXE"
    check "$variant: it is the packed one byte for byte" cmp "$sign/$variant-x/UNINST.EXE" "$c/Signed/UNINST.EXE"
    check "$variant: its log beside it" test -s "$c/Signed/UNINST.DAT"
    code=$(e2e_run "$c/Signed/UNINST.EXE" /S)
    check "$variant: uninstalled (exit $code)" [ "$code" = 0 ]
    check "$variant: the folder is gone, program and log with it" wait_gone "$c/Signed"
    snapshot "$sign/after.txt"
    check "$variant: the prefix's files are those of before: $(diff "$sign/before.txt" "$sign/after.txt" | grep '^[<>]' | tr '\n' ' ')" \
      cmp -s "$sign/before.txt" "$sign/after.txt"
  done
  # With a signer that gives the same signature each time, two builds are the same bytes.
  fixed=${signer/ -in / -time 1700000000 -in }
  for n in 1 2; do "$build/bin/varnel" build -q "$work/hello/project/project.toml" -o "$sign/same$n" --sign "$fixed" --volume-size 300K; done
  for f in SETUP.EXE SETUP.D01; do check "two signed builds: $f the same" cmp "$sign/same1/$f" "$sign/same2/$f"; done
  # A command that fails, or signs nothing, stops the build with its code and output.
  out=$("$build/bin/varnel" build -q "$work/hello/project/project.toml" -o "$sign/failed" --sign 'echo no key here >&2; exit 7' 2>&1)
  check "a failing command stops the build ($out)" bash -c "[ ! -e '$sign/failed/SETUP.EXE' ] && grep -q 'exit code 7' <<<'$out' && grep -q 'no key here' <<<'$out'"
  out=$("$build/bin/varnel" build -q "$work/hello/project/project.toml" -o "$sign/unsigned" --sign true 2>&1)
  check "a command that signs nothing stops the build ($out)" bash -c "[ ! -e '$sign/unsigned/SETUP.EXE' ] && grep -q 'no signature' <<<'$out'"
  # varnel.exe runs the command through cmd.exe: a batch file in a folder with a blank, for a
  # file in another. It has osslsigncode sign through Wine's "start /unix", which gives the
  # program the path as Windows names it, split at its blanks, and does not wait for it (a quoted
  # program would be taken for a window title).
  spaced="$sign/a signer"
  mkdir -p "$spaced" "$sign/windows out"
  cat >"$sign/sign.sh" <<EOF
#!/bin/sh
f=\$(printf %s "\$*" | sed -e 's|^[Zz]:||' -e 's|\\\\|/|g')
osslsigncode sign -certs "$sign/cert.pem" -key "$sign/key.pem" -in "\$f" -out "\$f.signed" >/dev/null && mv "\$f.signed" "\$f"
touch "\$f.done"
EOF
  chmod +x "$sign/sign.sh"
  printf '@echo off\r\nstart /unix %s %%~1\r\n:wait\r\nif not exist "%%~1.done" goto wait\r\ndel "%%~1.done"\r\n' "$sign/sign.sh" >"$spaced/sign it.cmd"
  out=$(varnel_win build -q "$project_win" -o 'Z:'"${sign//\//\\}"'\windows out' --engine 'Z:'"${build//\//\\}"'\bin\varnel-engine.exe' \
        --sign '"Z:'"${spaced//\//\\}"'\sign it.cmd" {file}')
  check "varnel.exe --sign: signed ($out)" verifies "$sign/windows out/SETUP.EXE"
  rm -rf "$sign/windows-x" && "$build/bin/varnel" extract "$sign/windows out/SETUP.EXE" -d "$sign/windows-x" >/dev/null
  check "varnel.exe --sign: the packed UNINST.EXE verifies" verifies "$sign/windows-x/UNINST.EXE"
fi
case_end

# --- The uninstall entry and upgrades -------------------------------------------------------------
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Hello'

# Versions of Hello: 1.0 carries old-only.txt, 2.0 carries new-only.txt instead.
hello_version() {  # version, extra file, output folder, staging folder
  local dir=$4
  rm -rf "$dir"
  hello_stage "$dir/project"
  printf 'only in %s\r\n' "$1" >"$dir/project/$2"
  sed -i "s/^version = .*/version = \"$1\"/" "$dir/project/project.toml"
  printf '\n[[files]]\nsource = "%s"\n' "$2" >>"$dir/project/project.toml"
  "$build/bin/varnel" build -q "$dir/project/project.toml" -o "$3"
}
hello_version 1.0 old-only.txt "$work/v1-setup" "$work/v1" || exit 1
hello_version 2.0 new-only.txt "$work/v2-setup" "$work/v2" || exit 1
shared='C:\windows\system32\hellocom.dll'
shared_key='HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs'

case_begin UninstallEntryHoldsTheProductsIdentityAndGoesWithTheUninstall
fresh_prefix
code=$(e2e_run "$work/v2-setup/SETUP.EXE" /S)
check "installed (exit $code)" [ "$code" = 0 ]
dir='C:\Program Files (x86)\Hello'
check "DisplayName" reg_is "$uninstall_key" DisplayName Hello
check "DisplayVersion" reg_is "$uninstall_key" DisplayVersion 2.0
check "Publisher" reg_is "$uninstall_key" Publisher 'Varnel Examples'
check "DisplayIcon: the program the finish page runs" reg_is "$uninstall_key" DisplayIcon "$dir\\hello.exe"
check "InstallLocation" reg_is "$uninstall_key" InstallLocation "$dir"
check "UninstallString quoted" reg_is "$uninstall_key" UninstallString "\"$dir\\UNINST.EXE\""
check "QuietUninstallString" reg_is "$uninstall_key" QuietUninstallString "\"$dir\\UNINST.EXE\" /S"
check "URLInfoAbout" reg_is "$uninstall_key" URLInfoAbout 'https://example.com/hello'
check "NoModify" reg_is "$uninstall_key" NoModify 0x1
check "NoRepair" reg_is "$uninstall_key" NoRepair 0x1
# The sources' bytes, plus the uninstall program.
low=$(( $(cat "$work/v2/project"/{hello.exe,readme.txt,hellocom.dll,DejaVuSans.ttf,new-only.txt} | wc -c) / 1024 ))
high=$(( low + $(stat -c %s "$c/Program Files (x86)/Hello/UNINST.EXE") / 1024 + 2 ))
size=$(reg_value "$uninstall_key" EstimatedSize)
check "EstimatedSize a DWORD of KB, $low to $high (was $size)" bash -c "[[ '$size' =~ ^0x[0-9a-f]+\$ ]] && (( $size >= $low && $size <= $high ))"
code=$(e2e_run "$c/Program Files (x86)/Hello/UNINST.EXE" /S)
check "uninstalled (exit $code)" [ "$code" = 0 ]
check "the uninstall entry is gone" not key_exists "$uninstall_key"
case_end

# An installation as builds before the log's own file left it: the log appended to UNINST.EXE,
# in place of the program's own chain (its UninstallDataRecord and slot), which the log begins with.
earlier_layout() {  # folder
  python3 - "$1/UNINST.EXE" "$1/UNINST.DAT" <<'PY'
import os, struct, sys
program, log = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
own = 8 + struct.unpack_from('<I', log, 4)[0] + 8
assert program[-own:] == log[:own - 8] + b'\x7e\x7f' + bytes(6)
open(sys.argv[1], 'wb').write(program[:-own] + log)
os.remove(sys.argv[2])
PY
}

case_begin UpgradeInPlaceThenOneUninstallRemovesBothVersions
for layout in beside earlier; do
  fresh_prefix
  app="$c/Custom Hello"
  code=$(e2e_run "$work/v1-setup/SETUP.EXE" /S '/D=C:\Custom Hello')
  check "$layout: 1.0 installed into its own folder (exit $code)" [ "$code" = 0 ]
  [ $layout = earlier ] && check "earlier: the log moved into the program" earlier_layout "$app"
  printf "the user's notes\r\n" >"$app/notes.txt"
  code=$(e2e_run "$work/v2-setup/SETUP.EXE" /S)
  check "$layout: 2.0 installed without /D= (exit $code)" [ "$code" = 0 ]
  check "$layout: into the folder of 1.0" cmp "$work/v2/project/new-only.txt" "$app/new-only.txt"
  check "$layout: nothing in the default folder" test ! -e "$c/Program Files (x86)/Hello"
  check "$layout: 2.0's program in place" cmp "$work/v2/project/hello.exe" "$app/hello.exe"
  check "$layout: 2.0's uninstall program as built, its log beside it" \
    bash -c "'$build/bin/varnel' extract '$work/v2-setup/SETUP.EXE' -d '$work/v2-x' >/dev/null && cmp '$work/v2-x/UNINST.EXE' '$app/UNINST.EXE' && test -s '$app/UNINST.DAT'"
  check "$layout: the entry names 2.0" reg_is "$uninstall_key" DisplayVersion 2.0
  check "$layout: the shared module counted once" reg_is "$shared_key" "$shared" 0x1
  code=$(e2e_run "$work/v2-setup/SETUP.EXE" /S)
  check "$layout: 2.0 again: a reinstallation (exit $code)" [ "$code" = 0 ]
  check "$layout: still counted once" reg_is "$shared_key" "$shared" 0x1
  code=$(e2e_run "$app/UNINST.EXE" /S)
  check "$layout: one uninstall (exit $code)" [ "$code" = 0 ]
  sleep 0.5
  check "$layout: only the user's file is left, of both versions: $(ls "$app" | tr '\n' ' ')" test "$(ls "$app")" = notes.txt
  check "$layout: the shared module's count is gone" test -z "$(reg_value "$shared_key" "$shared")"
  check "$layout: the shared module is gone" test ! -e "$c/windows/syswow64/hellocom.dll"
  check "$layout: the entry is gone" not key_exists "$uninstall_key"
done
case_end

case_begin DowngradeStopsASilentRunBeforeAnythingIsWritten
# 2.0 stays installed from here on.
fresh_prefix
app="$c/Program Files (x86)/Hello"
code=$(e2e_run "$work/v2-setup/SETUP.EXE" /S)
check "2.0 installed (exit $code)" [ "$code" = 0 ]
before=$(cd "$app" && sha1sum * | sort)
code=$(e2e_run "$work/v1-setup/SETUP.EXE" /S)
check "1.0 over 2.0 stops with 24 (was $code)" [ "$code" = 24 ]
check "the files are as they were" [ "$(cd "$app" && sha1sum * | sort)" = "$before" ]
check "no file of 1.0" test ! -e "$app/old-only.txt"
check "the entry still names 2.0" reg_is "$uninstall_key" DisplayVersion 2.0
case_end

case_begin AnotherFolderRemovesTheEarlierInstallationFirst
fresh_prefix
code=$(e2e_run "$work/v1-setup/SETUP.EXE" /S '/D=C:\First')
check "1.0 installed (exit $code)" [ "$code" = 0 ]
printf "the user's notes\r\n" >"$c/First/notes.txt"
code=$(e2e_run "$work/v2-setup/SETUP.EXE" /S '/D=C:\Second')
check "2.0 installed elsewhere (exit $code)" [ "$code" = 0 ]
check "1.0 removed, the user's file kept: $(ls "$c/First" | tr '\n' ' ')" test "$(ls "$c/First")" = notes.txt
check "2.0 in its folder" cmp "$work/v2/project/hello.exe" "$c/Second/hello.exe"
check "the entry names the second folder" reg_is "$uninstall_key" InstallLocation 'C:\Second'
check "the shared module counted once" reg_is "$shared_key" "$shared" 0x1
case_end

write_report
