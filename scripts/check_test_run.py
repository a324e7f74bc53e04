#!/usr/bin/env python3
"""Names every failed test of a run, and fails a run that skipped something it should not have or
that lost a whole label.

Reads the JUnit file CTest wrote (ctest --output-junit) and the tree's registered tests
(ctest -N -L <label>). A missing JUnit file means the tests never ran (the tree did not build). A skip is allowed only when it is listed in scripts/expected-skips.txt,
whose every entry says why; any other skip may be a product fault hiding behind a guard.
"""
import argparse
import pathlib
import re
import subprocess
import sys
import xml.etree.ElementTree as ET


def expected_skips(path: pathlib.Path) -> set[str]:
    names = set()
    for line in path.read_text().splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            names.add(line)
    return names


def registered(build: str, label: str) -> int:
    out = subprocess.run(["ctest", "--test-dir", build, "-N", "-L", label],
                         capture_output=True, text=True, check=True).stdout
    found = re.search(r"Total Tests:\s*(\d+)", out)
    return int(found.group(1)) if found else 0


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--junit", required=True)
    parser.add_argument("--expected", required=True)
    parser.add_argument("--label", action="append", default=[],
                        help="a label that must have registered tests in this tree")
    args = parser.parse_args()

    allowed = expected_skips(pathlib.Path(args.expected))
    junit = pathlib.Path(args.junit)
    if not junit.is_file():
        print(f"check: no test results in {args.build}: its tests did not run")
        return 1
    skipped = []
    failed = []
    for case in ET.parse(junit).getroot().iter("testcase"):
        if case.find("skipped") is not None or case.get("status") == "notrun":
            skipped.append(case.get("name"))
        elif case.find("failure") is not None or case.find("error") is not None \
                or case.get("status") in ("fail", "failed", "error"):
            failed.append(case.get("name"))
    if failed:
        print(f"check: {len(failed)} test(s) failed in {args.build}:")
        for name in sorted(failed):
            print(f"  {name}")
    skips_ok = True
    if skipped:
        print(f"check: {len(skipped)} test(s) skipped in {args.build}:")
        for name in sorted(skipped):
            verdict = "expected" if name in allowed else "NOT EXPECTED"
            print(f"  {name} ({verdict})")
            skips_ok = skips_ok and name in allowed
    if not skips_ok:
        print("check: list a skip in scripts/expected-skips.txt only with its reason")
    labels_ok = True
    for label in args.label:
        count = registered(args.build, label)
        if count == 0:
            print(f"check: no test with label '{label}' is registered in {args.build} (a tool is missing?)")
            labels_ok = False
    return 0 if not failed and skips_ok and labels_ok else 1


if __name__ == "__main__":
    sys.exit(main())
