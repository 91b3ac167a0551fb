"""The `testrun` program creates the file that TEST_SHARD_STATUS_FILE names, which
tells a build system that runs shards (Bazel) that the program shards, and creates
none without the setting. Skipped where GoogleTest is not installed."""

import os
import subprocess
import sys
import tempfile
from pathlib import Path

from e2e_support import BUILD_DIR, Checker, clean_environment

TESTRUN = BUILD_DIR / "bin" / "testrun"
PROGRAM = BUILD_DIR / "tests" / "gtest" / "samples" / "gtest_sample1_unittest"


def run_shard(folder, settings):
    env = clean_environment(dict(settings, TEST_TOTAL_SHARDS="2", TEST_SHARD_INDEX="0"))
    done = subprocess.run([str(TESTRUN), str(PROGRAM)], env=env, cwd=folder, capture_output=True,
                          stdin=subprocess.DEVNULL, timeout=120)
    return done.returncode, done.stderr


def main():
    if not PROGRAM.exists():
        print("GoogleTest's samples are not built here")
        sys.exit(77)
    checker = Checker()
    with tempfile.TemporaryDirectory() as folder:
        status_file = Path(folder) / "shard_status"
        status, err = run_shard(folder, {"TEST_SHARD_STATUS_FILE": str(status_file)})
        checker.expect("created", status == 0 and status_file.exists(), f"status {status}, {err!r}")
        status_file.unlink(missing_ok=True)
        status, err = run_shard(folder, {})
        checker.expect("none without the setting", status == 0 and os.listdir(folder) == [],
                       f"status {status}, {os.listdir(folder)!r}, {err!r}")
    checker.finish()


if __name__ == "__main__":
    main()
