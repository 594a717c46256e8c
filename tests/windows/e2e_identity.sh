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
source "$root/scripts/lib/wine-session.sh"
source "$root/scripts/lib/e2e-prefix.sh"
source "$root/scripts/lib/hello-setup.sh"

e2e_suite=Identity e2e_report=e2e-identity
source "$root/scripts/lib/e2e-harness.sh"

pristine=$work/pristine
prefix=$work/prefix
session=0
fresh_prefix() {
  [ "$session" = 1 ] && wine_session_stop
  e2e_prefix_fresh "$pristine" "$prefix"
  wine_session_start "$prefix"
  session=1
  e2e_wine_env "$prefix"
  export HOME="$pristine.home"
}
trap 'wine_session_stop' EXIT
fresh_prefix || exit 1
c=$prefix/drive_c

varnel_win() { timeout 120 wine "$build/bin/varnel.exe" "$@" </dev/null 2>&1 | tr -d '\r'; }
run() {  # program, arguments...: runs it under Wine and prints the exit code
  local code
  timeout 120 wine "$@" </dev/null >/dev/null 2>&1
  code=$?
  echo "$code"
}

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
sign=$work/sign
rm -rf "$sign" && mkdir -p "$sign"
"$build/bin/varnel" build -q "$work/hello/project/project.toml" -o "$sign"
openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=Varnel-Test -days 2 -keyout "$sign/key.pem" -out "$sign/cert.pem" >/dev/null 2>&1
check "osslsigncode signs SETUP.EXE" osslsigncode sign -certs "$sign/cert.pem" -key "$sign/key.pem" -in "$sign/SETUP.EXE" -out "$sign/SIGNED.EXE"
check "the signature verifies" osslsigncode verify -CAfile "$sign/cert.pem" -in "$sign/SIGNED.EXE"
check "varnel verify accepts the signed setup" "$build/bin/varnel" verify "$sign/SIGNED.EXE"
code=$(run "$sign/SIGNED.EXE" /S '/D=C:\Signed')
check "the signed setup installs silently (exit $code)" [ "$code" = 0 ]
check "hello.exe installed" cmp "$work/hello/project/hello.exe" "$c/Signed/hello.exe"
case_end

write_report
