"""When the `testrun` program is killed while a GoogleTest program's test hangs, with
a child of its own in its process group: after SIGTERM, SIGINT or SIGHUP, testrun
ends by that signal, no process of the program remains and the worker's temporary
folder is gone; after SIGKILL, the worker itself does not outlive testrun (what it
started is beyond the kernel's help there). Skipped where GoogleTest is not
installed."""

import os
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from e2e_support import BUILD_DIR, Checker, clean_environment, run_mark

TESTRUN = BUILD_DIR / "bin" / "testrun"
FIXTURE = BUILD_DIR / "tests" / "gtest" / "gtest_stop_fixture"
# Generous bounds for a loaded machine; nothing here waits for them unless it fails.
STARTED_WITHIN = 60.0
ENDED_WITHIN = 30.0


def marked_processes(mark):
    """pid -> parent pid of the live processes carrying `mark` in their environment
    (a zombie's environment reads empty: it is not counted)."""
    wanted = "\0".join(f"{k}={v}" for k, v in mark.items()).encode()
    found = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if wanted not in (entry / "environ").read_bytes().split(b"\0"):
                continue
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
            if fields[0] != "Z":
                found[int(entry.name)] = int(fields[1])
        except (OSError, IndexError, ValueError):
            continue
    return found


def wait_for(condition, within):
    deadline = time.monotonic() + within
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    return condition()


def check_signal(checker, signal_number):
    name = signal.Signals(signal_number).name
    mark = run_mark(f"gtest_runner_signals_test-{name}")
    with tempfile.TemporaryDirectory() as folder:
        env = clean_environment(dict(mark, TMPDIR=folder, TESTRUN_TIMEOUT="600"))
        runner = subprocess.Popen([str(TESTRUN), str(FIXTURE)], env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # The worker (testrun's child) and the child it started, both running.
            def program_running():
                processes = marked_processes(mark)
                workers = [pid for pid, parent in processes.items() if parent == runner.pid]
                return len(processes) == 3 and len(workers) == 1 and workers
            workers = wait_for(program_running, STARTED_WITHIN)
            checker.expect(f"{name}: started", bool(workers), f"processes: {marked_processes(mark)}")
            if not workers:
                return
            worker = workers[0]
            folders = os.listdir(folder)
            checker.expect(f"{name}: worker folder", len(folders) == 1, repr(folders))
            runner.send_signal(signal_number)
            try:
                status = runner.wait(timeout=ENDED_WITHIN)
            except subprocess.TimeoutExpired:
                status = None
            checker.expect(f"{name}: ends by it", status == -signal_number, f"status {status}")
            if signal_number == signal.SIGKILL:
                left = wait_for(lambda: worker not in marked_processes(mark) and [worker], ENDED_WITHIN)
                checker.expect(f"{name}: worker ended", bool(left), f"processes: {marked_processes(mark)}")
            else:
                left = wait_for(lambda: not marked_processes(mark) and ["none"], ENDED_WITHIN)
                checker.expect(f"{name}: nothing left", bool(left), f"processes: {marked_processes(mark)}")
                checker.expect(f"{name}: folder removed", os.listdir(folder) == [], repr(os.listdir(folder)))
        finally:
            if runner.poll() is None:
                runner.kill()
                runner.wait()
            for pid in marked_processes(mark):
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass


def main():
    if not FIXTURE.exists():
        print("GoogleTest is not installed: the fixture program is not built")
        sys.exit(77)
    checker = Checker()
    for signal_number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGKILL):
        check_signal(checker, signal_number)
    checker.finish()


if __name__ == "__main__":
    main()
