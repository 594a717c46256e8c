# The end-to-end library, sourced by the end-to-end tests, the demo and the screenshots: Wine
# sessions in fresh prefixes (scripts/lib/e2e-prefix.sh), programs run under Wine with one
# timeout, registry queries, snapshots of what a product touches, and cases with checks reported
# as GoogleTest XML so that scripts/test counts them like the test programs. Set e2e_suite (the
# suite name), e2e_report (the report's base name) and results (the report folder) before the
# first case.
source "$(dirname "${BASH_SOURCE[0]}")/wine-session.sh"
source "$(dirname "${BASH_SOURCE[0]}")/e2e-prefix.sh"

# --- Programs under Wine ----------------------------------------------------------------------------
# Every program a script runs under Wine gets the same time (VARNEL_E2E_TIMEOUT seconds): a
# program that hangs fails its case instead of running the whole test into ctest's limit.
e2e_timeout=${VARNEL_E2E_TIMEOUT:-120}

e2e_wine() {  # program, arguments...: runs it silently, returns its exit code (124: it hung)
  timeout "$e2e_timeout" wine "$@" </dev/null >/dev/null 2>&1
}
e2e_run() {  # program, arguments...: runs it silently, prints the exit code
  e2e_wine "$@"
  echo $?
}
e2e_output() {  # program, arguments...: runs it, prints what it wrote (stdout and stderr, no CRs)
  timeout "$e2e_timeout" wine "$@" </dev/null 2>&1 | tr -d '\r'
}
# e2e_start PROGRAM ARGUMENTS...: runs it silently in the background; $! is the process to kill
# or wait for.
e2e_start() {
  timeout "$e2e_timeout" wine "$@" </dev/null >/dev/null 2>&1 &
}

e2e_restart() {  # Wine's restart: the pending file operations are carried out
  timeout "$e2e_timeout" wineboot -r </dev/null >/dev/null 2>&1
}

# e2e_locale DIR NAME (en_US.UTF-8, ru_RU.UTF-8): makes the host locale NAME in DIR (for
# LOCPATH) unless it is there already; Wine needs the host's locale of a LANG to map non-ASCII
# file names, and Debian hosts often have none but C.UTF-8. Built beside and moved into place,
# so that a run killed while localedef works leaves no half-made locale behind.
e2e_locale() {
  local dir=$1 name=$2
  [ -f "$dir/$name/LC_CTYPE" ] && return 0
  mkdir -p "$dir" && rm -rf "$dir/$name" "$dir/$name.part" &&
    localedef -i "${name%%.*}" -f "${name#*.}" "$dir/$name.part" >/dev/null 2>&1 &&
    mv "$dir/$name.part" "$dir/$name"
}

# wait_gone PATH: PATH disappears within 15 s (the uninstall program's copy deletes the original
# after it has exited).
wait_gone() {
  for _ in $(seq 150); do [ ! -e "$1" ] && return 0; sleep 0.1; done
  return 1
}
not() { ! "$@"; }

# --- Snapshots -------------------------------------------------------------------------------------
# e2e_files [-w REGEX] FOLDER...: every folder and file below the folders, a file with its bytes'
# SHA-1, write protection and time ("absent FOLDER" when it is not there). With -w only the files
# whose names match REGEX (case-insensitively) are shown so, the others by name and size: folders
# that every prefix of the build tree links, whose own files another prefix's restart touches.
e2e_files() {
  local whole=
  [ "${1:-}" = -w ] && { whole=$2; shift 2; }
  python3 - "$whole" "$@" <<'PY'
import hashlib, os, re, sys
whole = re.compile(sys.argv[1], re.I) if sys.argv[1] else None
for top in sys.argv[2:]:
    if not os.path.isdir(top):
        print('absent', top)
        continue
    for d, dirs, files in os.walk(top):
        dirs.sort()
        for n in dirs:
            print('dir', os.path.join(d, n))
        for n in sorted(files):
            p = os.path.join(d, n)
            st = os.lstat(p)
            if whole is None or whole.search(n):
                print(p, hashlib.sha1(open(p, 'rb').read()).hexdigest(), oct(st.st_mode & 0o222), int(st.st_mtime))
            else:
                print(p, st.st_size)
PY
}

# e2e_keys QUERY...: the registry keys a product touches, as text, read in one Wine process. Each
# QUERY holds the arguments of one `reg query` ('"HKCU\Software\Name" /s /reg:32'); its output
# follows a line "== QUERY".
e2e_keys() {
  local batch=$WINEPREFIX/varnel-keys.bat query
  {
    echo '@echo off'
    for query in "$@"; do echo "echo == $query"; echo "reg query $query"; done
  } >"$batch"
  wine cmd /c "Z:${batch//\//\\}" </dev/null 2>/dev/null | tr -d '\r' | grep -v '^$'
}

# --- The registry ----------------------------------------------------------------------------------
# `wine reg query` in the 32-bit view unless another view is given.
reg_entry() {  # key, value name ("(Default)": the key's default value) [view]: "TYPE    DATA"
  local which=(/v "$2")
  [ "$2" = "(Default)" ] && which=(/ve)
  wine reg query "$1" "${which[@]}" "${3:-/reg:32}" </dev/null 2>/dev/null | tr -d '\r' |
    NAME=$2 awk 'index(tolower($0), "    " tolower(ENVIRON["NAME"]) "    ") == 1 { sub(/^ *[^ ].*    (REG_)/, "REG_"); print; exit }'
}
reg_value() { reg_entry "$@" | sed -E 's/^REG_[A-Z_]+( {4}|$)//'; }  # key, name [view]: the data
reg_is() { [ "$(reg_value "$1" "$2" "${4:-/reg:32}")" = "$3" ]; }      # key, name, data [view]
reg_has() { [ -n "$(reg_entry "$@")" ]; }                              # key, name [view]
key_exists() { wine reg query "$1" "${2:-/reg:32}" </dev/null >/dev/null 2>&1; }  # key [view]


# --- Cases -----------------------------------------------------------------------------------------
cases=() failures=() skips=() current= current_fail= current_skip= case_start=

case_begin() {
  current=$1 current_fail= current_skip= case_start=$SECONDS
  echo "[ RUN      ] $e2e_suite.$current"
}

# case_skip REASON: the case, whose checks the caller then leaves out, is reported as skipped
# with the reason (what the machine lacks). On a machine set up by scripts/bootstrap scripts/test fails a skip.
case_skip() { current_skip=$1; }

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
  skips+=("$current_skip")
  local took=$((SECONDS - case_start))
  if [ -n "$current_skip" ] && [ -z "$current_fail" ]; then
    echo "[  SKIPPED ] $e2e_suite.$current: $current_skip"
  elif [ -z "$current_fail" ]; then
    echo "[       OK ] $e2e_suite.$current (${took} s)"
  else
    echo "[  FAILED  ] $e2e_suite.$current (${took} s)"
  fi
}

# --- The script's end ------------------------------------------------------------------------------
# The library owns the script's EXIT trap. It runs the script's cleanup (e2e_at_exit COMMAND; by
# default the end of the script's Wine session), and it fails a script that recorded cases but
# ended without write_report: ctest judges a script by its exit code alone, so such a script
# would pass with failed cases.
e2e_cleanup=e2e_session_end e2e_reported=
e2e_at_exit() { e2e_cleanup=$1; }
e2e_exit() {
  local status=$?
  $e2e_cleanup
  if [ "$status" = 0 ] && [ -z "$e2e_reported" ] && [ -n "${cases[*]}$current" ]; then
    echo "$e2e_report: the script ended without write_report; its cases count as failed" >&2
    status=1
  fi
  exit "$status"
}
trap e2e_exit EXIT

# Text for an XML attribute (the replacements are quoted: an unquoted & stands for the match).
xml_text() { local t=${1//&/"&amp;"}; t=${t//</"&lt;"}; echo "${t//\"/"&quot;"}"; }

write_report() {
  local n=${#cases[@]} f=0 s=0 i
  for i in "${!cases[@]}"; do
    if [ -n "${failures[$i]}" ]; then f=$((f + 1)); elif [ -n "${skips[$i]}" ]; then s=$((s + 1)); fi
  done
  mkdir -p "$results"
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo "<testsuites tests=\"$n\" failures=\"$f\" disabled=\"0\" errors=\"0\" name=\"AllTests\">"
    echo "  <testsuite name=\"$e2e_suite\" tests=\"$n\" failures=\"$f\" disabled=\"0\" errors=\"0\">"
    for i in "${!cases[@]}"; do
      if [ -n "${failures[$i]}" ]; then
        echo "    <testcase name=\"${cases[$i]}\" status=\"run\" classname=\"$e2e_suite\"><failure message=\"$(xml_text "${failures[$i]}")\" /></testcase>"
      elif [ -n "${skips[$i]}" ]; then
        echo "    <testcase name=\"${cases[$i]}\" status=\"run\" result=\"skipped\" classname=\"$e2e_suite\"><skipped message=\"$(xml_text "${skips[$i]}")\" /></testcase>"
      else
        echo "    <testcase name=\"${cases[$i]}\" status=\"run\" classname=\"$e2e_suite\" />"
      fi
    done
    echo "  </testsuite>"
    echo "</testsuites>"
  } >"$results/$e2e_report.xml"
  e2e_reported=1
  echo "$e2e_report: $((n - f - s)) of $n cases passed$([ "$s" = 0 ] || echo ", $s skipped")"
  [ "$f" -eq 0 ]
}
