#!/usr/bin/python3
"""Checks what the shards of one sharded Bazel test target reported in their JUnit
documents (<testlogs>/<package>/<target>/shard_<i>_of_<n>/test.xml): every shard
wrote one, every test ran exactly once over all shards (skipped tests are only counted), and exactly the expected
tests failed.

Usage: bazel_shard_results.py TESTLOGS TARGET SHARDS TOTAL [FAILING_TEST ...]
  TARGET   the target's package path and name, e.g. tests/cli_parse
  SHARDS   the target's shard_count
  TOTAL    how many tests the shards together ran (their documents' "tests" counts)
Prints one line per shard and a verdict; exits with status 1 on any mismatch.
"""

import sys
import xml.etree.ElementTree as ElementTree
from collections import Counter
from pathlib import Path


def shard_results(document):
    """(tests count, skipped count, [((name, classname), failed)] of the tests that
    ran) of one JUnit document. A skipped test is counted in the suite's "skipped"
    and may also stand as a testcase holding <skipped>; it did not run."""
    root = ElementTree.parse(document).getroot()
    suites = [root] if root.tag == "testsuite" else root.findall("testsuite")
    count = sum(int(suite.get("tests", "0")) for suite in suites)
    skipped = sum(int(suite.get("skipped", "0")) for suite in suites)
    cases = []
    for suite in suites:
        for case in suite.findall("testcase"):
            if case.find("skipped") is not None:
                continue
            failed = case.find("failure") is not None or case.find("error") is not None
            cases.append(((case.get("name"), case.get("classname", "")), failed))
    return count, skipped, cases


def main(argv):
    if len(argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    testlogs, target, shards, total = Path(argv[1]), argv[2], int(argv[3]), int(argv[4])
    expected_failures = sorted(argv[5:])
    problems = []
    count = 0
    ran = Counter()
    failures = []
    for index in range(shards):
        document = testlogs / target / f"shard_{index + 1}_of_{shards}" / "test.xml"
        if not document.is_file():
            problems.append(f"{document}: missing")
            continue
        try:
            shard_count, skipped, cases = shard_results(document)
        except ElementTree.ParseError as error:
            problems.append(f"{document}: not a well-formed document: {error}")
            continue
        count += shard_count
        if len(cases) + skipped != shard_count:
            problems.append(f"{document}: {shard_count} tests, but {len(cases)} results and {skipped} skipped")
        # A test is known by its class and name together (a GoogleTest program's
        # document names the suite as the class and the test within it), and
        # expected by its name alone unless it was given with its class.
        ran.update(f"{classname}.{name}" for (name, classname), _ in cases)
        failures.extend(f"{classname}.{name}" if f"{classname}.{name}" in expected_failures else name
                        for (name, classname), failed in cases if failed)
        print(f"{target} shard {index + 1} of {shards}: {shard_count} tests, "
              f"{sum(failed for _, failed in cases)} failed")
    if count != total:
        problems.append(f"the shards ran {count} tests in all, expected {total}")
    repeated = sorted(name for name, times in ran.items() if times > 1)
    if repeated:
        problems.append("ran in more than one shard: " + ", ".join(repeated))
    if sorted(failures) != expected_failures:
        problems.append(f"failed: {sorted(failures)}, expected to fail: {expected_failures}")
    for problem in problems:
        print(f"{target}: {problem}", file=sys.stderr)
    if problems:
        return 1
    print(f"{target}: {count} tests over {shards} shards, each once; failed as expected: {expected_failures}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
