"""End-to-end tests of what a test can change by lying to its worker's runner or by
leaving things behind: tests that forge results on the worker's channel, wreck its
state page, leave a thread that aborts the worker a moment later, or leave a helper
process running. The lying test fails (or is judged by its own end), the innocent
test after it passes and runs once, a test that wrecks its worker runs at most twice,
and nothing of a run is left running after it ends, normally or by SIGTERM, SIGINT or
SIGKILL of the runner, in worker and process mode, with each way a process starts."""

import os
import signal
import subprocess
import tempfile
import time
from pathlib import Path

from e2e_support import BUILD_DIR, Checker, clean_environment, leftover_processes, run_mark

PROGRAM = "tests/worker_channel_fixture"
MARK = run_mark("worker_channel_test")
STARTS = ["fork", "spawn"]
# A run that hangs fails after this long instead of stopping the suite.
HANG_LIMIT = 60

# (the lying test, the note its failure ends with, the most times it may run).
LIARS = [
    ("forges_a_pass_then_fails", "note: test process reported a result more than once", 1),
    ("forges_a_pass_then_aborts", "note: test process ended by signal 6 (SIGABRT)", 1),
    ("forges_two_results", "note: test process reported a result more than once", 1),
    ("writes_garbage_then_passes", "note: test process reported an unreadable result", 1),
    ("zeroes_the_state_page_then_aborts", "note: test process ended by signal 6 (SIGABRT)", 2),
]


def start(args, env, folder):
    env = clean_environment(dict(env, CHANNEL_FIXTURE_FOLDER=folder, **MARK))
    return subprocess.Popen(["./" + PROGRAM, "--test-threads", "1", "--exact", *args], env=env, cwd=BUILD_DIR,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                            start_new_session=True)


def finish(process):
    try:
        out, err = process.communicate(timeout=HANG_LIMIT)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        return None, out.decode(errors="replace"), err.decode(errors="replace")
    return process.returncode, out.decode(errors="replace"), err.decode(errors="replace")


def runs_of(folder, test):
    path = Path(folder) / test
    return len(path.read_text().splitlines()) if path.exists() else 0


def check_liars(checker, env, label):
    for liar, note, most_runs in LIARS:
        with tempfile.TemporaryDirectory(prefix="channel-runs-") as folder:
            status, out, err = finish(start([liar, "passes"], env, folder))
            name = f"{label}: {liar}"
            lines = out.splitlines()
            checker.expect(name, status == 101 and f"test {liar} ... FAILED" in lines
                           and "test passes ... ok" in lines and lines.count(note) == 1
                           and "test result: FAILED. 1 passed; 1 failed;" in out,
                           f"status {status}\nstdout:\n{out}\nstderr:\n{err}")
            checker.expect(f"{name}: runs", runs_of(folder, "passes") == 1
                           and 1 <= runs_of(folder, liar) <= most_runs,
                           f"passes ran {runs_of(folder, 'passes')} times, {liar} "
                           f"{runs_of(folder, liar)} times (at most {most_runs})")
        # Alone, as the first test of its worker (whose page held no run before).
        with tempfile.TemporaryDirectory(prefix="channel-runs-") as folder:
            status, out, err = finish(start([liar], env, folder))
            checker.expect(f"{label}: {liar} alone", status == 101 and out.splitlines().count(note) == 1
                           and 1 <= runs_of(folder, liar) <= most_runs,
                           f"status {status}, ran {runs_of(folder, liar)} times (at most {most_runs})\n"
                           f"stdout:\n{out}\nstderr:\n{err}")


def check_leftover_thread(checker, env, label):
    with tempfile.TemporaryDirectory(prefix="channel-runs-") as folder:
        # The thread aborts while the next test runs (were it on the same worker).
        status, out, err = finish(start(["leaves_a_thread_that_aborts", "passes_after_a_while"], env, folder))
        checker.expect(f"{label}: a thread left behind blames no test",
                       status == 0 and "test result: ok. 2 passed; 0 failed;" in out
                       and "the leftover thread aborts" not in out + err
                       and runs_of(folder, "passes_after_a_while") == 1,
                       f"status {status}\nstdout:\n{out}\nstderr:\n{err}")


def helper_started(folder):
    return runs_of(folder, "waits") == 1 and runs_of(folder, "leaves_a_helper") == 1


def check_helpers(checker, env, label):
    program = BUILD_DIR / PROGRAM
    # Ends normally: the helper goes with the run.
    with tempfile.TemporaryDirectory(prefix="channel-runs-") as folder:
        status, out, err = finish(start(["leaves_a_helper", "passes"], env, folder))
        left = leftover_processes(program, MARK)
        checker.expect(f"{label}: helper after the run's end", status == 0 and not left,
                       f"status {status}, processes {left} left\nstdout:\n{out}\nstderr:\n{err}")
        for pid in left:
            os.kill(int(pid), signal.SIGKILL)
    # Stopped while a later test runs.
    for stop in (signal.SIGTERM, signal.SIGINT, signal.SIGKILL):
        with tempfile.TemporaryDirectory(prefix="channel-runs-") as folder:
            process = start(["leaves_a_helper", "waits"], env, folder)
            deadline = time.monotonic() + HANG_LIMIT
            while not helper_started(folder) and process.poll() is None and time.monotonic() < deadline:
                time.sleep(0.02)
            started = helper_started(folder)
            process.send_signal(stop)
            status, out, err = finish(process)
            left = leftover_processes(program, MARK)
            checker.expect(f"{label}: helper after {stop.name} of the runner", started and not left,
                           f"status {status}, helper started: {started}, processes {left} left\n"
                           f"stdout:\n{out}\nstderr:\n{err}")
            for pid in left:
                os.kill(int(pid), signal.SIGKILL)


def main():
    checker = Checker()
    for how in STARTS:
        worker = {"TESTRUN_ISOLATION": "worker", "TESTRUN_PROCESS_START": how}
        process = {"TESTRUN_ISOLATION": "process", "TESTRUN_PROCESS_START": how}
        check_liars(checker, worker, f"worker, {how}")
        check_leftover_thread(checker, worker, f"worker, {how}")
        check_helpers(checker, worker, f"worker, {how}")
        check_helpers(checker, process, f"process, {how}")
    checker.finish()


if __name__ == "__main__":
    main()
