# Sourced by the end-to-end test scripts: cases with checks, reported as GoogleTest XML so that
# scripts/test counts them like the test programs. Set e2e_suite (the suite name), e2e_report
# (the report's base name) and results (the report folder) before the first case.
cases=() failures=() current= current_fail= case_start=

case_begin() { current=$1; current_fail=; case_start=$SECONDS; echo "[ RUN      ] $e2e_suite.$current"; }

# A failed check shows what its command said on stderr (a wait names what did not appear).
check() {  # description, command...
  local what=$1
  shift
  mkdir -p "$results"
  if "$@" >/dev/null 2>"$results/$e2e_report.stderr"; then return 0; fi
  echo "  FAILED: $what" >&2
  sed 's/^/    /' "$results/$e2e_report.stderr" | tail -5 >&2
  current_fail+="$what; "
  return 1
}

case_end() {
  cases+=("$current")
  failures+=("$current_fail")
  local took=$((SECONDS - case_start))
  if [ -z "$current_fail" ]; then
    echo "[       OK ] $e2e_suite.$current (${took} s)"
  else
    echo "[  FAILED  ] $e2e_suite.$current (${took} s)"
  fi
}

write_report() {
  local n=${#cases[@]} f=0 i
  for i in "${!cases[@]}"; do [ -n "${failures[$i]}" ] && f=$((f + 1)); done
  mkdir -p "$results"
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo "<testsuites tests=\"$n\" failures=\"$f\" disabled=\"0\" errors=\"0\" name=\"AllTests\">"
    echo "  <testsuite name=\"$e2e_suite\" tests=\"$n\" failures=\"$f\" disabled=\"0\" errors=\"0\">"
    for i in "${!cases[@]}"; do
      if [ -z "${failures[$i]}" ]; then
        echo "    <testcase name=\"${cases[$i]}\" status=\"run\" classname=\"$e2e_suite\" />"
      else
        local msg=${failures[$i]//&/&amp;}
        msg=${msg//</&lt;}
        msg=${msg//\"/&quot;}
        echo "    <testcase name=\"${cases[$i]}\" status=\"run\" classname=\"$e2e_suite\"><failure message=\"$msg\" /></testcase>"
      fi
    done
    echo "  </testsuite>"
    echo "</testsuites>"
  } >"$results/$e2e_report.xml"
  echo "$e2e_report: $((n - f)) of $n cases passed"
  [ "$f" -eq 0 ]
}
