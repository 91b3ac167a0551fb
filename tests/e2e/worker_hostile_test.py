"""End-to-end tests of worker isolation (TESTRUN_ISOLATION=worker) against tests
that turn on its machinery, as the process isolation ones do: they stop or kill
their worker's parent, signal their process group, leave a helper running past a
time-out, hand the programs they run the descriptor the result once travelled on,
handle the time-out's SIGTERM and report success, fail with a message larger than a
result frame, write far more output than is kept, or use a thread started before
main. Every case runs with each way a worker starts. Also: a run under a low limit
of open descriptors."""

from e2e_support import Checker, mask, sort_result_lines
from isolation_hostile_test import (BUILD_DIR, CASES, PROGRAM, PROCESS_STARTS, expected_kept_output,
                                    leftovers_after_a_while, run_bounded)
import shutil
import tempfile

WORKER = {"TESTRUN_ISOLATION": "worker"}


def as_worker_case(case):
    name, args, env, completion_order = case
    return name.replace("isolation_hostile_", "worker_hostile_"), args, dict(env, **WORKER), completion_order


def check_start(checker, start):
    def label(name):
        return f"{name} (started by {start})"

    for case, args, env, completion_order in map(as_worker_case, CASES):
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
                                      dict(WORKER, TESTRUN_PROCESS_START=start))
    kept = expected_kept_output(16)
    shown = out.replace(kept, b"<the first and last 4 MiB, with a note between>\n") if kept in out else out
    checker.expect_golden("worker_hostile_output_bounded",
                          "TESTRUN_ISOLATION=worker isolation_hostile_fixture --exact writes_a_lot_and_passes "
                          "--show-output", status, shown, err, label=label("worker_hostile_output_bounded"))

    # And the runner's memory with it: far less than the test wrote.
    written_mib = 256
    status, out, err, peak_kib = run_bounded(PROGRAM, ["--exact", "writes_a_lot_and_passes"],
                                             dict(WORKER, TESTRUN_PROCESS_START=start,
                                                  HOSTILE_OUTPUT_MIB=str(written_mib)))
    checker.expect(label("output_bounded_memory"), status == 0 and peak_kib < (written_mib << 10) // 2,
                   f"status {status}, peak resident memory {peak_kib} KiB for {written_mib} MiB of output")

    # Under a low limit of open descriptors, fewer workers run at once, and all tests
    # run as they do under the usual limit.
    args = ["--test-threads", "8", "takes_a_while"]
    usual = run_bounded(PROGRAM, args, dict(WORKER, TESTRUN_PROCESS_START=start))
    low = run_bounded(PROGRAM, args, dict(WORKER, TESTRUN_PROCESS_START=start), nofile=16)
    checker.expect(label("low_descriptor_limit"),
                   usual[0] == 0 and (usual[0], sort_result_lines(mask(usual[1])), usual[2])
                   == (low[0], sort_result_lines(mask(low[1])), low[2]),
                   f"usual limit:\n{usual[:3]}\nlimit of 16:\n{low[:3]}")


def main():
    checker = Checker()
    for start in PROCESS_STARTS:
        check_start(checker, start)
    checker.finish()


if __name__ == "__main__":
    main()
