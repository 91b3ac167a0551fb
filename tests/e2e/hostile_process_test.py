"""End-to-end tests of tests that misuse the process they share with the runner
(tests/hostile_process_fixture): they hold C stdio's locks for good while the run
ends (after a time-out, on exit(), at the end of a test process), fork helpers and
death tests of their own, keep a testrun::thread beyond their end, end the process
or their thread behind the runner's back, and leave the standard streams writing
into a destroyed stream (those a thread survives also on worker processes, where
they must show what they show in thread mode); and of a program that unloads a library of registered tests
before the run (tests/plugin_fixture). Each situation runs on its own and its whole
transcript is compared. Standard input, where a test reads it, is a pipe that never
closes. A run that does not end within a minute has hung: it is killed and reported."""

import os
import signal
import subprocess

from e2e_support import BUILD_DIR, Checker, clean_environment

PROGRAM = "tests/hostile_process_fixture"
ONE = ["--test-threads", "1"]
# Short: the tests it stops wait for good.
TIMEOUT = {"TESTRUN_TIMEOUT": "0.5"}
PROCESS = {"TESTRUN_ISOLATION": "process"}
# Generous: a run that hangs is a failure, not a slow run.
HANG_LIMIT = 60
# A child forked from a process with several threads cannot be checked for leaks
# (LeakSanitizer says so, and reports the other threads' memory as lost): the runs
# whose tests fork helpers that end through exit() leave leak checks out.
NO_LEAK_CHECK = {"ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))}
# The runs whose tests keep a thread unjoined on purpose leave ThreadSanitizer's
# report of it out.
NO_THREAD_LEAK_CHECK = {
    "TSAN_OPTIONS": ":".join(filter(None, [os.environ.get("TSAN_OPTIONS"), "report_thread_leaks=0"]))}

# (case, program, arguments, environment, whether stdin is a pipe that never closes)
THREAD_CASES = [
    ("hostile_process_timeout_reading_stdin", PROGRAM, ONE + ["--exact", "times_out_reading_stdin"], TIMEOUT, True),
    ("hostile_process_timeout_holding_stdout", PROGRAM, ONE + ["--exact", "times_out_holding_stdout"], TIMEOUT, True),
    ("hostile_process_exit_reading_stdin", PROGRAM, ONE + ["--exact", "exits_while_a_thread_reads_stdin"], {}, True),
    ("hostile_process_exit_holding_stdout", PROGRAM, ONE + ["--exact", "exits_while_a_thread_holds_stdout"], {}, True),
    ("hostile_process_forks", PROGRAM,
     ONE + ["--exact", "forked_child_aborts", "forked_child_dies_of_sigsegv", "forked_child_terminates",
            "forked_child_writes_to_cout", "forked_helper_exits_with_status_0"], NO_LEAK_CHECK, False),
    ("hostile_process_fork_while_console_held", PROGRAM,
     ONE + ["--exact", "forked_helper_exits_while_the_console_is_held"], NO_LEAK_CHECK, False),
    ("hostile_process_kept_threads", PROGRAM,
     ONE + ["--exact", "keeps_a_failed_testrun_thread", "keeps_a_running_testrun_thread"], NO_THREAD_LEAK_CHECK,
     False),
    ("hostile_process_underscore_exit", PROGRAM, ONE + ["--exact", "ends_with_underscore_exit_0"], {}, False),
    ("hostile_process_quick_exit", PROGRAM, ONE + ["--exact", "calls_quick_exit"], {}, False),
    ("hostile_process_redirected_streams", PROGRAM,
     ONE + ["--show-output", "--exact", "redirects_the_streams_and_fails", "writes_to_the_streams_after_a_redirect"],
     {}, False),
    ("hostile_process_pthread_exit", PROGRAM,
     ONE + ["--exact", "ends_a_testrun_thread_with_pthread_exit", "ends_its_thread_with_pthread_exit", "passes"], {},
     False),
    ("hostile_process_unloaded_plugin", "tests/plugin_fixture", ONE + ["--show-output"], {}, False),
]

# Run with each way a test process starts; the transcript is the same.
PROCESS_CASES = [
    ("hostile_process_leaves_stdin_locked_in_processes", PROGRAM, ONE + ["--exact", "leaves_a_thread_reading_stdin"],
     PROCESS, True),
    ("hostile_process_leaves_stdout_locked_in_processes", PROGRAM,
     ONE + ["--exact", "leaves_a_thread_holding_stdout"], PROCESS, True),
    ("hostile_process_kept_threads_in_processes", PROGRAM,
     ONE + ["--exact", "keeps_a_failed_testrun_thread", "keeps_a_running_testrun_thread"],
     dict(PROCESS, **NO_THREAD_LEAK_CHECK), False),
    ("hostile_process_underscore_exit_in_processes", PROGRAM, ONE + ["--exact", "ends_with_underscore_exit_0"],
     PROCESS, False),
    ("hostile_process_pthread_exit_in_processes", PROGRAM,
     ONE + ["--exact", "ends_a_testrun_thread_with_pthread_exit", "ends_its_thread_with_pthread_exit", "passes"],
     PROCESS, False),
]

# The situations above that worker isolation must show exactly as thread mode does:
# a worker runs its tests as thread mode runs them. (Those that end the process fail
# their test in worker mode, as they do in process mode.)
SAME_IN_WORKERS = [
    "hostile_process_timeout_reading_stdin", "hostile_process_timeout_holding_stdout",
    "hostile_process_fork_while_console_held", "hostile_process_kept_threads", "hostile_process_redirected_streams",
    "hostile_process_pthread_exit", "hostile_process_unloaded_plugin",
]
WORKER = {"TESTRUN_ISOLATION": "worker"}


def run_guarded(program, args, env, stdin_held):
    """Runs build/<program> as e2e_support.run does, in a session of its own, with
    standard input a pipe whose writing end stays open while it runs (when
    `stdin_held`); returns (status, stdout, stderr), the status "hung" when it had to
    be killed (with every process of its session, helpers that its tests forked
    included)."""
    read_end, write_end = os.pipe() if stdin_held else (subprocess.DEVNULL, None)
    try:
        process = subprocess.Popen(["./" + program, *args], env=clean_environment(env), cwd=BUILD_DIR,
                                   stdin=read_end, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   start_new_session=True)
        if stdin_held:
            os.close(read_end)
        try:
            out, err = process.communicate(timeout=HANG_LIMIT)
            return process.returncode, out, err
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            out, err = process.communicate()
            return "hung", out, err
    finally:
        if write_end is not None:
            os.close(write_end)


def command_line(program, args, env):
    settings = [f"{k}={v}" for k, v in sorted(env.items()) if k.startswith("TESTRUN_")]
    return " ".join([*settings, program.split("/")[-1], *args])


def main():
    checker = Checker()
    for case, program, args, env, stdin_held in THREAD_CASES:
        status, out, err = run_guarded(program, args, env, stdin_held)
        checker.expect_golden(case, command_line(program, args, env), status, out, err)
    for start in ["fork", "spawn"]:
        for case, program, args, env, stdin_held in PROCESS_CASES:
            status, out, err = run_guarded(program, args, dict(env, TESTRUN_PROCESS_START=start), stdin_held)
            checker.expect_golden(case, command_line(program, args, env), status, out, err,
                                  label=f"{case} (started by {start})")
        for case, program, args, env, stdin_held in THREAD_CASES:
            if case in SAME_IN_WORKERS:
                status, out, err = run_guarded(program, args, dict(env, TESTRUN_PROCESS_START=start, **WORKER),
                                               stdin_held)
                checker.expect_golden(case, command_line(program, args, env), status, out, err,
                                      label=f"{case} (on workers started by {start})")
    checker.finish()


if __name__ == "__main__":
    main()
