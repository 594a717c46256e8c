#!/usr/bin/env python3
"""Counts the test cases of ctest runs for scripts/test: test-results.py [--no-skips] BUILD_DIR...

Each ctest test writes a GoogleTest XML report, BUILD_DIR/test-results/NAME.xml (the test
programs through GTEST_OUTPUT, the end-to-end scripts on their own). A case passes, fails or is
skipped (GTEST_SKIP, or a <skipped> element in any such report); disabled cases are not
counted. A test that left no report (it crashed or hung), or that ctest saw fail although its
report names no failed case (a sanitizer's report at exit), counts as one failure. ctest's own
verdicts are read from BUILD_DIR/ctest-results.xml (ctest --output-junit).

Prints what failed and what was skipped with its reason, then "N passed, N failed, N skipped".
With --no-skips a skipped case is a failure. Exits 1 if anything failed.
"""
import re
import subprocess
import sys
import xml.etree.ElementTree as ET


def ctest_names(build_dir):
    listing = subprocess.run(["ctest", "-N"], cwd=build_dir, capture_output=True, text=True, check=True).stdout
    return re.findall(r"^\s*Test\s+#\d+: (\S+)", listing, re.MULTILINE)


def ctest_failed(build_dir):
    try:
        root = ET.parse(f"{build_dir}/ctest-results.xml").getroot()
    except (OSError, ET.ParseError):
        return set()
    return {case.get("name") for case in root.iter("testcase") if case.get("status") == "fail"}


def reason(element):
    # GoogleTest: "file:line\nSkipped\ntext"; else the text alone.
    lines = [line for line in (element.get("message") or element.text or "").splitlines() if line.strip()]
    lines = [line for line in lines if line != "Skipped"]
    return lines[-1] if lines else "no reason given"


def main(args):
    no_skips = "--no-skips" in args
    dirs = [a for a in args if a != "--no-skips"]
    passed, failed, skipped = 0, [], []
    for build_dir in dirs:
        ctest_fail = ctest_failed(build_dir)
        for name in ctest_names(build_dir):
            try:
                root = ET.parse(f"{build_dir}/test-results/{name}.xml").getroot()
            except (OSError, ET.ParseError):
                failed.append(f"{name}: no report (it crashed, hung or did not run)")
                continue
            failures = 0
            for case in root.iter("testcase"):
                what = f"{name}: {case.get('classname')}.{case.get('name')}"
                if case.find("failure") is not None:
                    failures += 1
                    failed.append(what)
                elif case.find("skipped") is not None or case.get("result") == "skipped":
                    element = case.find("skipped")
                    skipped.append(f"{what}: {reason(element) if element is not None else 'no reason given'}")
                elif case.get("status") == "notrun":
                    continue
                else:
                    passed += 1
            if failures == 0 and name in ctest_fail:
                failed.append(f"{name}: failed after its report (see its output)")
    if no_skips and skipped:
        failed += [f"{s} (skipped on a machine with every package of scripts/bootstrap)" for s in skipped]
        skipped = []
    for what in failed:
        print(f"failed: {what}")
    for what in skipped:
        print(f"skipped: {what}")
    print(f"{passed} passed, {len(failed)} failed, {len(skipped)} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
