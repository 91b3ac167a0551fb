"""Shared support of the end-to-end tests: run a built program as a user would and
compare its standard output, standard error and exit status with a golden file.

Golden files live in tests/e2e/golden/<case>.txt. Set TOVRA_UPDATE_GOLDEN=1 to
write them from the current output (then review the diff before committing).
"""

import difflib
import os
import re
import subprocess
import sys
import threading
import time
from pathlib import Path

SOURCE_DIR = Path(os.environ.get("TOVRA_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD_DIR = Path(os.environ.get("TOVRA_BUILD_DIR", SOURCE_DIR / "build"))
GOLDEN_DIR = SOURCE_DIR / "tests" / "e2e" / "golden"
UPDATE = os.environ.get("TOVRA_UPDATE_GOLDEN") == "1"
# The compiler that built the programs (CMake's compiler id), for its column rule.
COMPILER = os.environ.get("TOVRA_CXX_COMPILER_ID", "GNU")

# Only what truly varies between runs is masked: elapsed times and OS thread ids.
MASKS = [
    (re.compile(rb"finished in \d+\.\d\ds"), b"finished in <elapsed>"),
    (re.compile(rb" <\d+\.\d{3}s>"), b" <time>"),
    (re.compile(rb"(thread '(?:[^'\\]|\\.)*' )\(\d+\)"), rb"\1(<tid>)"),
    (re.compile(rb'"exec_time": [0-9.]+'), b'"exec_time": <time>'),
]


# Settings through which build systems drive a test program.
BUILD_SYSTEM_SETTINGS = ("TEST_TOTAL_SHARDS", "TEST_SHARD_INDEX", "TEST_SHARD_STATUS_FILE", "XML_OUTPUT_FILE",
                         "TESTBRIDGE_TEST_ONLY", "TEST_PREMATURE_EXIT_FILE")


def clean_environment(extra=None):
    """The environment a test program sees: the caller's, without any setting that
    changes the runner or the terminal, plus `extra`."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("TESTRUN_") and k not in ("TERM", "TERMINFO", "TERMINFO_DIRS", "MSYSCON")
           and k not in BUILD_SYSTEM_SETTINGS}
    env.update(extra or {})
    return env


# A setting that marks the processes one end-to-end script starts (and the processes
# they start in turn), so that a script looks for leftovers of its own runs only,
# whatever other scripts run at the same time.
RUN_MARK = "TOVRA_E2E_RUN"


def run_mark(script):
    """The environment entry that marks the runs of `script` in this process."""
    return {RUN_MARK: f"{script}-{os.getpid()}"}


def leftover_processes(program, mark, grace=5.0):
    """Processes running the given executable that carry `mark` (run_mark) in their
    environment and are still there `grace` seconds after the run (a process killed
    as the run ends may take a moment to go: its parent reaps it)."""
    target = os.path.realpath(program)
    wanted = "\0".join(f"{k}={v}" for k, v in mark.items()).encode()

    def running():
        found = []
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                if os.path.realpath(entry / "exe") != target:
                    continue
                if wanted in (entry / "environ").read_bytes().split(b"\0"):
                    found.append(entry.name)
            except OSError:
                continue
        return found

    deadline = time.monotonic() + grace
    found = running()
    while found and time.monotonic() < deadline:
        time.sleep(0.05)
        found = running()
    return found


def run(program, args, env=None, stdout=None):
    """Runs build/<program> with `args` from the build folder, as "./<program>" so
    that the program path it shows does not depend on where the build is; returns
    (status, stdout bytes, stderr bytes)."""
    completed = subprocess.run(["./" + program, *args], env=clean_environment(env), cwd=BUILD_DIR,
                               stdout=stdout if stdout is not None else subprocess.PIPE,
                               stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=120)
    return completed.returncode, completed.stdout or b"", completed.stderr


# A failure position in a source file of the project: path, line, column.
POSITION = re.compile(rb"\b((?:tests|testrun|src)/[\w./-]+\.(?:cpp|h)):(\d+):(\d+)")
# A called name, possibly qualified, and the parenthesis that opens its arguments.
CALLEE = re.compile(rb"[A-Za-z_][\w:]*\s*\(")


def gcc_columns(data):
    """Puts failure positions in the form that the golden transcripts hold, g++'s. A
    check records where it is called: g++ gives the column of the call's opening
    parenthesis, clang the column where the called name begins (`testrun::check_eq(`
    written from column 3 is 3:20 for g++, 3:3 for clang). With clang, a position that
    points at a called name moves to its parenthesis, read from the source; any other
    position stays as it is."""
    if COMPILER != "Clang":
        return data

    def to_parenthesis(match):
        path, line, column = match.group(1), int(match.group(2)), int(match.group(3))
        try:
            text = (SOURCE_DIR / path.decode()).read_bytes().splitlines()[line - 1]
        except (OSError, IndexError):
            return match.group(0)
        callee = CALLEE.match(text, column - 1) if column >= 1 else None
        if callee is None:
            return match.group(0)
        return b"%s:%d:%d" % (path, line, callee.end())

    return POSITION.sub(to_parenthesis, data)


def mask(data):
    for pattern, replacement in MASKS:
        data = pattern.sub(replacement, data)
    return data


# What varies in the JUnit document that a file receives: times, the start time and
# the host, besides what varies everywhere.
DOCUMENT_MASKS = [
    (re.compile(rb' time="\d+\.\d+"'), b' time="<time>"'),
    (re.compile(rb' timestamp="[^"]*"'), b' timestamp="<timestamp>"'),
    (re.compile(rb' hostname="[^"]*"'), b' hostname="<hostname>"'),
]


def mask_document(data):
    for pattern, replacement in DOCUMENT_MASKS:
        data = pattern.sub(replacement, data)
    return mask(data)


BACKTRACE_HINT = re.compile(rb"^note: set `TESTRUN_BACKTRACE=1` to see.*\n", re.M)
OUTPUT_BLOCK = re.compile(rb"(?=^---- .* stdout ----$)", re.M)


def sort_result_lines(data):
    """Puts what a multi-threaded pretty run writes in completion order into name
    order: the "test <name> ... <result>" lines and the output blocks of the
    failures section. The one-time backtrace hint follows whichever failure came
    first, so it is dropped here (one-thread runs show where it stands)."""
    lines = data.split(b"\n")
    result = [i for i, line in enumerate(lines) if line.startswith(b"test ") and b" ... " in line]
    ordered = sorted(lines[i] for i in result)
    for i, line in zip(result, ordered):
        lines[i] = line
    data = BACKTRACE_HINT.sub(b"", b"\n".join(lines))
    start = data.find(b"\nfailures:\n\n---- ")
    end = data.find(b"\nfailures:\n    ", start + 1)
    if start < 0 or end < 0:
        return data
    head, section, tail = data[:start + len(b"\nfailures:\n\n")], data[start + len(b"\nfailures:\n\n"):end], data[end:]
    blocks = [block for block in OUTPUT_BLOCK.split(section) if block]
    return head + b"".join(sorted(blocks)) + tail


def transcript(command, status, out, err):
    text = b"$ " + command.encode() + b"\n--- status: " + str(status).encode() + b"\n--- stdout\n"
    text += out + b"\n--- stderr\n" + err + b"\n--- end\n"
    return text


def usable_cores():
    """How many cores this process may run on (a `taskset` or a container's limit
    counts, not the machine's)."""
    return len(os.sched_getaffinity(0))


def run_concurrently(check, items, limit=None):
    """Calls check(item) for every item, up to `limit` (by default the usable cores)
    at once, each on a thread of its own; returns when all have returned, raising
    the first exception one of them raised. For independent groups of cases that
    spend most of their time waiting on the programs they run: each must keep to
    its own files and processes (its own temporary folder, its own run_mark)."""
    items = list(items)
    slots = threading.Semaphore(max(1, min(limit or usable_cores(), len(items) or 1)))
    errors = []

    def call(item):
        with slots:
            try:
                check(item)
            except BaseException as error:  # re-raised in the caller
                errors.append(error)

    threads = [threading.Thread(target=call, args=(item,)) for item in items]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if errors:
        raise errors[0]


class Checker:
    """Collects mismatches of several cases and reports them all at the end. Cases
    may be checked from several threads at once (run_concurrently)."""

    def __init__(self):
        self.failures = []
        self.count = 0
        self._lock = threading.Lock()

    def _counted(self):
        with self._lock:
            self.count += 1

    def _failed(self, failure):
        with self._lock:
            self.failures.append(failure)

    def expect_golden(self, case, command, status, out, err, label=None):
        """Compares with golden/<case>.txt; a mismatch is reported under `label`, or `case`."""
        self._counted()
        actual = transcript(command, status, mask(gcc_columns(out)), mask(gcc_columns(err)))
        golden = GOLDEN_DIR / (case + ".txt")
        if UPDATE:
            golden.write_bytes(actual)
            return
        expected = golden.read_bytes() if golden.exists() else b"(no golden file)\n"
        if actual != expected:
            diff = difflib.unified_diff(expected.decode("utf-8", "replace").splitlines(True),
                                        actual.decode("utf-8", "replace").splitlines(True),
                                        "expected " + golden.name, "actual")
            self._failed((label or case) + ":\n" + "".join(diff))

    def expect(self, case, condition, message):
        self._counted()
        if not condition:
            self._failed(case + ": " + message)

    def finish(self):
        for failure in self.failures:
            print(failure, file=sys.stderr)
        print(f"{self.count - len(self.failures)} passed, {len(self.failures)} failed")
        sys.exit(1 if self.failures else 0)
