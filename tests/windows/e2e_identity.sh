#!/usr/bin/env bash
# End-to-end tests of a product's identity under Wine: the Windows builder (varnel.exe) against
# the Linux one, a setup signed after the build, and upgrades of an installed product.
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
trap e2e_session_end EXIT
fresh_prefix || exit 1
c=$prefix/drive_c

varnel_win() { timeout "$e2e_timeout" wine "$build/bin/varnel.exe" "$@" </dev/null 2>&1 | tr -d '\r'; }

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
# Both packing methods, each split into volumes.
sed 's/^\[setup\]$/[setup]\ncompression = "lzma"/' "$work/hello/project/project.toml" >"$work/hello/project/lzma.toml"
for method in project lzma; do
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

# --- Signing after the build --------------------------------------------------------------------
case_begin SignedSetupVerifiesAndInstalls
if ! command -v osslsigncode >/dev/null; then
  case_skip "osslsigncode is not installed (scripts/bootstrap installs it)"
else
  sign=$work/sign
  rm -rf "$sign" && mkdir -p "$sign"
  "$build/bin/varnel" build -q "$work/hello/project/project.toml" -o "$sign"
  openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=Varnel-Test -days 2 -keyout "$sign/key.pem" -out "$sign/cert.pem" >/dev/null 2>&1
  check "osslsigncode signs SETUP.EXE" osslsigncode sign -certs "$sign/cert.pem" -key "$sign/key.pem" -in "$sign/SETUP.EXE" -out "$sign/SIGNED.EXE"
  check "the signature verifies" osslsigncode verify -CAfile "$sign/cert.pem" -in "$sign/SIGNED.EXE"
  check "varnel verify accepts the signed setup" "$build/bin/varnel" verify "$sign/SIGNED.EXE"
  code=$(e2e_run "$sign/SIGNED.EXE" /S '/D=C:\Signed')
  check "the signed setup installs silently (exit $code)" [ "$code" = 0 ]
  check "hello.exe installed" cmp "$work/hello/project/hello.exe" "$c/Signed/hello.exe"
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
# The sources' bytes, plus the uninstall program as built (less than it is on disk with its log).
low=$(( $(cat "$work/v2/project"/{hello.exe,readme.txt,hellocom.dll,DejaVuSans.ttf,new-only.txt} | wc -c) / 1024 ))
high=$(( low + $(stat -c %s "$c/Program Files (x86)/Hello/UNINST.EXE") / 1024 + 2 ))
size=$(reg_value "$uninstall_key" EstimatedSize)
check "EstimatedSize a DWORD of KB, $low to $high (was $size)" bash -c "[[ '$size' =~ ^0x[0-9a-f]+\$ ]] && (( $size >= $low && $size <= $high ))"
code=$(e2e_run "$c/Program Files (x86)/Hello/UNINST.EXE" /S)
check "uninstalled (exit $code)" [ "$code" = 0 ]
check "the uninstall entry is gone" not key_exists "$uninstall_key"
case_end

case_begin UpgradeInPlaceThenOneUninstallRemovesBothVersions
fresh_prefix
app="$c/Custom Hello"
code=$(e2e_run "$work/v1-setup/SETUP.EXE" /S '/D=C:\Custom Hello')
check "1.0 installed into its own folder (exit $code)" [ "$code" = 0 ]
printf "the user's notes\r\n" >"$app/notes.txt"
code=$(e2e_run "$work/v2-setup/SETUP.EXE" /S)
check "2.0 installed without /D= (exit $code)" [ "$code" = 0 ]
check "into the folder of 1.0" cmp "$work/v2/project/new-only.txt" "$app/new-only.txt"
check "nothing in the default folder" test ! -e "$c/Program Files (x86)/Hello"
check "2.0's program in place" cmp "$work/v2/project/hello.exe" "$app/hello.exe"
check "the entry names 2.0" reg_is "$uninstall_key" DisplayVersion 2.0
check "the shared module counted once" reg_is "$shared_key" "$shared" 0x1
code=$(e2e_run "$work/v2-setup/SETUP.EXE" /S)
check "2.0 again: a reinstallation (exit $code)" [ "$code" = 0 ]
check "still counted once" reg_is "$shared_key" "$shared" 0x1
code=$(e2e_run "$app/UNINST.EXE" /S)
check "one uninstall (exit $code)" [ "$code" = 0 ]
check "only the user's file is left: $(ls "$app" | tr '\n' ' ')" test "$(ls "$app")" = notes.txt
check "the shared module's count is gone" test -z "$(reg_value "$shared_key" "$shared")"
check "the shared module is gone" test ! -e "$c/windows/syswow64/hellocom.dll"
check "the entry is gone" not key_exists "$uninstall_key"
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
