"""End-to-end tests of process isolation (TESTRUN_ISOLATION=process) against tests
that turn on its machinery: they stop or kill their parent, signal their process
group, leave a helper running past a time-out, hand the programs they run the
descriptor the result once travelled on, handle the time-out's SIGTERM and report
success, fail with a message larger than a result frame, write far more output than
is kept, or use a worker thread started before main. Every case runs with each way
a test process starts. Also: a run under a low limit of open descriptors."""

import os
import resource
import shutil
import subprocess
import tempfile
import threading
import time
from pathlib import Path

from e2e_support import BUILD_DIR, Checker, clean_environment, mask, sort_result_lines

PROGRAM = "tests/isolation_hostile_fixture"
PROCESS = {"TESTRUN_ISOLATION": "process"}
ONE = ["--test-threads", "1"]
TWO = ["--test-threads", "2"]
# A run that hangs fails after this long instead of stopping the suite.
HANG_LIMIT = 90
# Marks the environment of every run this script makes, so that the processes it
# looks for are its own and not those of other scripts running the same program.
RUN_MARK = {"TOVRA_E2E_RUN": f"isolation_hostile_test-{os.getpid()}"}

# (case, arguments, environment, whether result lines come in completion order).
# HOSTILE_MEETING_DIR is given a fresh folder for each run.
CASES = [
    # The result channel is not what a test's programs find on descriptor 3.
    ("isolation_hostile_descriptor_3", ONE + ["--exact", "a_helper_forges_a_passing_result",
                                              "a_helper_logs_to_descriptor_3"], PROCESS, False),
    # A failure message over the frame limit: the expected failure still passes.
    ("isolation_hostile_frame_limit", ONE + ["--exact", "fails_with_a_message_over_the_frame_limit"],
     PROCESS, False),
    # Past its time-out a test has timed out, whatever it reports afterwards.
    ("isolation_hostile_sigterm_handled", ONE + ["--exact", "handles_sigterm_and_passes"],
     dict(PROCESS, TESTRUN_TIMEOUT="1"), False),
    # A thread started before main is in every test process.
    ("isolation_hostile_early_worker", ONE + ["--exact", "hands_a_job_to_an_early_worker", "passes"],
     dict(PROCESS, HOSTILE_START_WORKER_EARLY="1"), False),
    # Killing its parent fails the killer alone; its sibling passes (run again where
    # it shared that parent).
    ("isolation_hostile_parent_killed", TWO + ["--exact", "kills_its_parent", "waits_beside_a_parent_killer"],
     PROCESS, True),
    # Stopping its parent hangs nothing; the tests after it run.
    ("isolation_hostile_parent_stopped", ONE + ["--exact", "stops_its_parent", "passes"], PROCESS, False),
    # Signalling its group reaches the test alone.
    ("isolation_hostile_group_signalled", ONE + ["--exact", "signals_its_process_group", "passes"],
     PROCESS, False),
    # The time-out stops the test's helper too (checked below: no process left).
    ("isolation_hostile_helper_timed_out", ONE + ["--exact", "leaves_a_helper_when_timed_out"],
     dict(PROCESS, TESTRUN_TIMEOUT="1"), False),
]

PROCESS_STARTS = ["fork", "spawn"]

# How much of a test's output is kept: the first and the last part, with a note.
KEPT_HEAD = 4 << 20
KEPT_TAIL = 4 << 20


def run_bounded(program, args, env=None, nofile=None):
    """Runs build/<program> as e2e_support.run does; returns (status, stdout, stderr,
    peak resident KiB of the run and the processes it waited for), with status None
    when the run hung. With `nofile`, the run's limit of open descriptors is that."""
    def limit():
        if nofile is not None:
            resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))

    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        # A group of its own: whatever signals the run's group reaches no further.
        process = subprocess.Popen(["./" + program, *args], env=clean_environment(dict(env or {}, **RUN_MARK)),
                                   cwd=BUILD_DIR,
                                   stdout=out, stderr=err, stdin=subprocess.DEVNULL, preexec_fn=limit,
                                   start_new_session=True)
        hung = threading.Event()

        def stop():
            hung.set()
            process.kill()

        timer = threading.Timer(HANG_LIMIT, stop)
        timer.start()
        try:
            _, status, usage = os.wait4(process.pid, 0)
        finally:
            timer.cancel()
        process.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return None if hung.is_set() else process.returncode, out.read(), err.read(), usage.ru_maxrss


def leftover_processes(program):
    """Processes of this script's runs still running the given executable."""
    target = os.path.realpath(program)
    mark = ("%s=%s" % next(iter(RUN_MARK.items()))).encode()
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if os.path.realpath(entry / "exe") == target and mark in (entry / "environ").read_bytes().split(b"\0"):
                found.append(entry.name)
        except OSError:
            continue
    return found


def leftovers_after_a_while(program):
    """The processes still running `program` after a few seconds (a killed process
    takes a moment to go); an empty list as soon as there are none."""
    for _ in range(50):
        left = leftover_processes(program)
        if not left:
            return left
        time.sleep(0.1)
    return leftover_processes(program)


def expected_kept_output(mib):
    """What the runner keeps of writes_a_lot_and_passes's output for `mib` MiB."""
    written = mib << 20
    count = -(-written // 22)
    text = b"".join(b"output line %09d\n" % number for number in range(1, count + 1))
    if len(text) <= KEPT_HEAD + KEPT_TAIL:
        return text
    head = text[:KEPT_HEAD]
    head = head[:head.rfind(b"\n") + 1]
    tail = text[-KEPT_TAIL:]
    if text[-KEPT_TAIL - 1:-KEPT_TAIL] != b"\n":
        tail = tail[tail.find(b"\n") + 1:]
    return head + b"[... %d bytes left out ...]\n" % (len(text) - len(head) - len(tail)) + tail


def check_process_start(checker, start):
    def label(name):
        return f"{name} (started by {start})"

    for case, args, env, completion_order in CASES:
        meeting = tempfile.mkdtemp(prefix="hostile-meeting-")
        try:
            env = dict(env, TESTRUN_PROCESS_START=start)
            status, out, err, _ = run_bounded(PROGRAM, args, dict(env, HOSTILE_MEETING_DIR=meeting))
        finally:
            shutil.rmtree(meeting, ignore_errors=True)
        if status is None:
            checker.expect(label(case), False, f"the run hung\nstdout:\n{out!r}\nstderr:\n{err!r}")
            continue
        if completion_order:
            out = sort_result_lines(mask(out))
        shown = " ".join(f"{k}={v}" for k, v in sorted(env.items())
                         if k.startswith("TESTRUN_") and k != "TESTRUN_PROCESS_START")
        checker.expect_golden(case, f"{shown} isolation_hostile_fixture {' '.join(args)}", status, out, err,
                              label=label(case))
        left = leftovers_after_a_while(BUILD_DIR / PROGRAM)
        checker.expect(label(f"{case}: nothing left running"), not left,
                       f"processes {left} of the fixture outlived the run")

    # Output over the bound: its first and last part, with a note between them.
    status, out, err, _ = run_bounded(PROGRAM, ["--exact", "writes_a_lot_and_passes", "--show-output"],
                                      dict(PROCESS, TESTRUN_PROCESS_START=start))
    kept = expected_kept_output(16)
    shown = out.replace(kept, b"<the first and last 4 MiB, with a note between>\n") if kept in out else out
    checker.expect_golden("isolation_hostile_output_bounded",
                          "TESTRUN_ISOLATION=process isolation_hostile_fixture --exact writes_a_lot_and_passes "
                          "--show-output", status, shown, err, label=label("isolation_hostile_output_bounded"))

    # And the runner's memory with it: far less than the test wrote.
    written_mib = 256
    status, out, err, peak_kib = run_bounded(PROGRAM, ["--exact", "writes_a_lot_and_passes"],
                                             dict(PROCESS, TESTRUN_PROCESS_START=start,
                                                  HOSTILE_OUTPUT_MIB=str(written_mib)))
    checker.expect(label("output_bounded_memory"), status == 0 and peak_kib < (written_mib << 10) // 2,
                   f"status {status}, peak resident memory {peak_kib} KiB for {written_mib} MiB of output")

    # Under a low limit of open descriptors, fewer tests run at once, and all run
    # as they do under the usual limit (eight tests that take a while would
    # otherwise run at once).
    args = ["--test-threads", "8", "takes_a_while"]
    usual = run_bounded(PROGRAM, args, dict(PROCESS, TESTRUN_PROCESS_START=start))
    low = run_bounded(PROGRAM, args, dict(PROCESS, TESTRUN_PROCESS_START=start), nofile=16)
    # Tests that run at once start under spawners of their own: the parent killer
    # kills its own, and its sibling's parent lives on (it does not run again).
    with tempfile.TemporaryDirectory() as meeting:
        status, out, err, _ = run_bounded(PROGRAM, TWO + ["--exact", "kills_its_parent",
                                                          "waits_beside_a_parent_killer", "--show-output"],
                                          dict(PROCESS, TESTRUN_PROCESS_START=start, HOSTILE_MEETING_DIR=meeting))
    checker.expect(label("spawner_per_test_at_once"),
                   status == 101 and b"test waits_beside_a_parent_killer ... ok" in out
                   and b"---- waits_beside_a_parent_killer stdout ----\nits parent lives on\n" in out,
                   f"status {status}:\n{out.decode(errors='replace')}\n{err.decode(errors='replace')}")

    checker.expect(label("low_descriptor_limit"),
                   usual[0] == 0 and (usual[0], sort_result_lines(mask(usual[1])), usual[2])
                   == (low[0], sort_result_lines(mask(low[1])), low[2]),
                   f"usual limit:\n{usual[:3]}\nlimit of 16:\n{low[:3]}")


def main():
    checker = Checker()
    for start in PROCESS_STARTS:
        check_process_start(checker, start)
    checker.finish()


if __name__ == "__main__":
    main()
