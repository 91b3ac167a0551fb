"""End-to-end tests of threads a test starts with testrun::thread: their output is
part of the test's captured output (so a JSON-lines run writes nothing but JSON on
standard output), and their failures fail the test instead of ending the process."""

import json
import re

from e2e_support import Checker, run

GATE = {"TESTRUN_UNSTABLE": "1"}
GOLDEN_CASES = [
    ("thread_fixture_one_thread", ["--test-threads", "1"]),
    ("thread_fixture_json", ["-Z", "unstable-options", "--format", "json", "--test-threads", "1"]),
]

WRITER_LINE = re.compile(r"writer (\d) line (\d+)")


def check_writers_output(checker, case, output):
    """Each of the 4 writers' 100 lines is there, whole and in its writer's order."""
    seen = {w: [] for w in range(4)}
    for line in output.splitlines():
        match = WRITER_LINE.fullmatch(line)
        checker.expect(case, match is not None, f"unexpected line {line!r}")
        if match:
            seen[int(match.group(1))].append(int(match.group(2)))
    for writer, numbers in seen.items():
        checker.expect(case, numbers == list(range(100)), f"writer {writer} lines: {numbers}")


def main():
    checker = Checker()
    for case, args in GOLDEN_CASES:
        status, out, err = run("tests/thread_fixture", args, GATE)
        checker.expect_golden(case, " ".join(["thread_fixture", *args]), status, out, err)

    # A JSON-lines run whose test output comes from several threads at once.
    case = "json_lines_with_writing_threads"
    status, out, err = run("tests/thread_fixture", ["-Z", "unstable-options", "--format", "json",
                                                    "--show-output", "--exact", "passes_with_writing_threads"],
                           GATE)
    checker.expect(case, status == 0 and err == b"", f"status {status}, stderr {err!r}")
    events = []
    for line in out.decode().splitlines():
        try:
            events.append(json.loads(line))
        except ValueError:
            checker.expect(case, False, f"not JSON: {line!r}")
    finished = [e for e in events if e.get("name") == "passes_with_writing_threads" and e.get("event") == "ok"]
    checker.expect(case, len(finished) == 1, f"no single ok event in {events}")
    if finished:
        check_writers_output(checker, case, finished[0].get("stdout", ""))
    checker.finish()


if __name__ == "__main__":
    main()
