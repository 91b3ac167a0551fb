"""End-to-end tests of two settings (or a setting and `--logfile`) that name one file
the run writes: the run is refused before any test runs, with one error line naming
both settings and their paths, status 101, and nothing written in the folder. Two
spellings of one path, a folder step back and forth, a symbolic link to the other's
path and an older file reached through both count as the same file; different files,
and a character device named twice, run as before."""

import os
import subprocess
import tempfile
from pathlib import Path

from e2e_support import BUILD_DIR, Checker, clean_environment

FIXTURE = BUILD_DIR / "tests" / "setting_files_fixture"
TIME_LIMIT = 60


def prepare_nothing(folder):
    pass


def prepare_link(folder):
    os.symlink("a.xml", folder / "link.json")


def prepare_older(folder):
    (folder / "old.json").write_bytes(b"an older document\n")
    (folder / "sub").mkdir()


# (case, prepare, [(setting, path)...], the pair named in the error, or None when the run goes on).
CASES = [
    ("JSON lines and trace, one path", prepare_nothing,
     [("TESTRUN_JSON", "a.json"), ("TESTRUN_TRACE", "a.json")], (0, 1)),
    ("JSON lines and trace, two spellings", prepare_nothing,
     [("TESTRUN_JSON", "a.json"), ("TESTRUN_TRACE", "./a.json")], (0, 1)),
    ("JUnit and page", prepare_nothing,
     [("XML_OUTPUT_FILE", "page.html"), ("TESTRUN_HTML", "page.html")], (0, 1)),
    ("JUnit and a link to its path", prepare_link,
     [("XML_OUTPUT_FILE", "a.xml"), ("TESTRUN_JSON", "link.json")], (0, 1)),
    ("an older file by two spellings", prepare_older,
     [("TESTRUN_TRACE", "old.json"), ("TESTRUN_JSON", "sub/../old.json")], (1, 0)),
    ("trace and the log file", prepare_nothing,
     [("TESTRUN_TRACE", "t.json"), ("--logfile", "./t.json")], (0, 1)),
    ("JSON lines and the premature-exit marker", prepare_nothing,
     [("TESTRUN_JSON", "m"), ("TEST_PREMATURE_EXIT_FILE", "m")], (0, 1)),
    ("shard marker and JUnit", prepare_nothing,
     [("TEST_SHARD_STATUS_FILE", "s"), ("XML_OUTPUT_FILE", "./s"), ("TEST_TOTAL_SHARDS", "1"),
      ("TEST_SHARD_INDEX", "0")], (1, 0)),
    ("the third of three", prepare_nothing,
     [("XML_OUTPUT_FILE", "a.xml"), ("TESTRUN_JSON", "b.json"), ("TESTRUN_HTML", "b.json.html"),
      ("TESTRUN_TRACE", "b.json")], (1, 3)),
    ("different files", prepare_nothing,
     [("XML_OUTPUT_FILE", "a.xml"), ("TESTRUN_JSON", "a.json"), ("TESTRUN_TRACE", "t.json"),
      ("TESTRUN_HTML", "p.html")], None),
    ("a device named twice", prepare_nothing,
     [("XML_OUTPUT_FILE", "/dev/null"), ("TESTRUN_JSON", "/dev/null"), ("--logfile", "/dev/null")], None),
]


def run_case(folder, named):
    env = {setting: path for setting, path in named if not setting.startswith("--")}
    args = [arg for setting, path in named if setting.startswith("--") for arg in (setting, path)]
    done = subprocess.run([str(FIXTURE), *args, "--exact", "passes"], env=clean_environment(env), cwd=folder,
                          capture_output=True, stdin=subprocess.DEVNULL, timeout=TIME_LIMIT)
    return done.returncode, done.stdout, done.stderr


def main():
    checker = Checker()
    with tempfile.TemporaryDirectory() as base:
        for case, prepare, named, pair in CASES:
            folder = Path(tempfile.mkdtemp(dir=base))
            prepare(folder)
            before = sorted(p.name for p in folder.iterdir())
            status, out, err = run_case(folder, named)
            after = sorted(p.name for p in folder.iterdir())
            if pair is None:
                checker.expect(case, status == 0 and err == b"", f"status {status}, stderr {err!r}")
                continue
            (first, first_path), (second, second_path) = named[pair[0]], named[pair[1]]
            expected = (f"error: {first} is `{first_path}` and {second} is `{second_path}`: the same file, "
                        "which can hold only one of them\n").encode()
            # The log file option is still announced as deprecated first.
            warning = b"warning: `--logfile` is deprecated\n" if any(s == "--logfile" for s, _ in named) else b""
            checker.expect(case, (status, out, err) == (101, warning, expected),
                           f"{(status, out, err)} != {(101, warning, expected)}")
            # Only the premature-exit marker, made as the program starts, may be new: it
            # stays, as the program ended before its run.
            made = [name for name in after if name not in before]
            markers = [path for setting, path in named if setting == "TEST_PREMATURE_EXIT_FILE"]
            checker.expect(case + ": nothing written", made == markers, f"made {made}")
    checker.finish()


if __name__ == "__main__":
    main()
