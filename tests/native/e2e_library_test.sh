#!/usr/bin/env bash
# The end-to-end library's verdict on a script: each case runs a small script that sources
# scripts/lib/e2e.sh (no Wine is started) and checks the script's exit code, which is all that
# ctest looks at. Writes its report through the library itself.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
results=${VARNEL_RESULTS_DIR:-$root/build/native/test-results}
work=$(mktemp -d)
e2e_suite=E2eLibrary e2e_report=e2e-library
source "$root/scripts/lib/e2e.sh"
cleanup() { rm -rf "$work"; }
e2e_at_exit cleanup

# exit_code BODY: the exit code of a script that sources the library and runs BODY.
exit_code() {
  printf 'e2e_suite=S e2e_report=inner results=%q work=%q\nsource %q\n%s\n' "$work" "$work" \
    "$root/scripts/lib/e2e.sh" "$1" >"$work/script.sh"
  bash "$work/script.sh" >/dev/null 2>&1
  echo $?
}

# name | script body | exit code
while IFS='|' read -r name body expected; do
  case_begin "$name"
  check "exit code $expected" test "$(exit_code "$body")" = "$expected"
  case_end
done <<'CASES'
ReportedPassingCasePasses|case_begin A; check ok true; case_end; write_report|0
ReportedFailedCaseFails|case_begin A; check bad false; case_end; write_report|1
UnreportedFailedCaseFails|case_begin A; check bad false; case_end|1
UnreportedPassingCaseFails|case_begin A; case_end; exit 0|1
UnfinishedCaseFails|case_begin A|1
ScriptWithoutCasesPasses|true|0
EarlyExitKeepsItsCode|case_begin A; exit 3|3
CleanupRunsAndKeepsTheVerdict|mark() { touch "$work/cleaned"; }; e2e_at_exit mark; case_begin A; case_end; write_report|0
CASES

case_begin CleanupRan
check "the cleanup of the last script ran" test -f "$work/cleaned"
case_end
write_report
