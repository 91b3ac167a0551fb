"""End-to-end tests of the files that a run writes through settings (the documents
of XML_OUTPUT_FILE, TESTRUN_JSON, TESTRUN_TRACE and TESTRUN_HTML, and the marker files of
TEST_PREMATURE_EXIT_FILE and TEST_SHARD_STATUS_FILE) when their paths name devices,
FIFOs, symbolic links, older files, folders, missing or read-only folders, and when
a test moves the process to another folder. After each run, what the path named is
checked to be what it was: a device is still that device, a link still that link,
and a document, where one is written, is whole.

Devices are copies of /dev/null and /dev/full made with mknod, and the read-only
folder is tried as the user nobody: both need root. Where they are refused, those
cases are reported as skipped."""

import json
import os
import resource
import shutil
import signal
import stat
import subprocess
import tempfile
import xml.etree.ElementTree as ElementTree
from pathlib import Path

from e2e_support import BUILD_DIR, Checker, clean_environment

FIXTURE = "tests/setting_files_fixture"
FIXTURE_ARGS = ["--test-threads", "1", "--exact", "changes_folder", "passes"]
MOVED = "moved"  # the folder, inside each case's folder, that a test moves to
TIME_LIMIT = 60  # a run that hangs (on a FIFO nobody reads) is stopped after this long


def limit_file_size():
    """In the child before it starts the program: files may not grow past 64 bytes,
    and going past fails the write (EFBIG) instead of ending the process."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (64, 64))


def run_program(program, args, env, cwd, as_nobody=False, small_files=False):
    """(status or "hung", stdout, stderr) of build/<program> run from `cwd`."""
    command = [str(BUILD_DIR / program), *args]
    if as_nobody:
        command = [*AS_NOBODY, *command]
    try:
        done = subprocess.run(command, env=clean_environment(env), cwd=cwd, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=TIME_LIMIT,
                              preexec_fn=limit_file_size if small_files else None)
    except subprocess.TimeoutExpired:
        return "hung", b"", b""
    return done.returncode, done.stdout, done.stderr


# What a whole document of each setting looks like.
def whole_xml(data):
    try:
        return ElementTree.fromstring(data).tag == "testsuites"
    except ElementTree.ParseError:
        return False


def whole_json(data):
    try:
        json.loads(data)
        return True
    except ValueError:
        return False


def whole_html(data):
    return data.startswith(b"<!DOCTYPE html>") and data.rstrip().endswith(b"</html>")


def whole_json_lines(data):
    try:
        lines = [json.loads(line) for line in data.decode().splitlines()]
    except ValueError:
        return False
    return len(lines) >= 2 and lines[-1].get("type") == "suite" and lines[-1].get("event") in ("ok", "failed")


DOCUMENTS = [
    ("XML_OUTPUT_FILE", "report.xml", whole_xml),
    ("TESTRUN_JSON", "report.jsonl", whole_json_lines),
    ("TESTRUN_TRACE", "trace.json", whole_json),
    ("TESTRUN_HTML", "page.html", whole_html),
]
MARKERS = ["TEST_PREMATURE_EXIT_FILE", "TEST_SHARD_STATUS_FILE"]


class Skip(Exception):
    """This machine cannot make what the case needs."""


def make_device(path, minor):
    try:
        os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, minor))
    except PermissionError as refused:
        raise Skip(f"mknod refused: {refused}") from refused


def is_device(path, minor):
    info = os.lstat(path)
    return stat.S_ISCHR(info.st_mode) and info.st_rdev == os.makedev(1, minor)


def entries(folder):
    return sorted(p.name for p in folder.iterdir())


# Each kind of path: prepare(folder, name) makes it and returns (path given to the
# setting, state kept for the checks).
def prepare_null(folder, name):
    make_device(folder / name, 3)
    return folder / name, None


def prepare_full(folder, name):
    make_device(folder / name, 7)
    return folder / name, None


def prepare_fifo(folder, name):
    os.mkfifo(folder / name)
    return folder / name, None


def prepare_read_fifo(folder, name):
    """A FIFO whose read end this script holds open: what is written waits in it."""
    os.mkfifo(folder / name)
    return folder / name, os.open(folder / name, os.O_RDONLY | os.O_NONBLOCK)


def prepare_older(folder, name):
    (folder / name).write_bytes(b"an older file, longer than the new document\n" * 200)
    return folder / name, (folder / name).read_bytes()


def prepare_link_to_older(folder, name):
    (folder / "target").write_bytes(b"the older target\n")
    os.symlink("target", folder / name)
    return folder / name, None


def prepare_dangling_link(folder, name):
    os.symlink("made-at-the-end", folder / name)
    return folder / name, None


def prepare_missing(folder, name):
    return folder / name, None


def prepare_relative(folder, name):
    return Path(name), None


def prepare_missing_folder(folder, name):
    return folder / "no" / "such" / name, None


def prepare_a_folder(folder, name):
    (folder / name).mkdir()
    return folder / name, None


AS_NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def runs_as_nobody():
    """Whether the read-only folder is tried as the user nobody: root writes anywhere."""
    return os.geteuid() == 0


def prepare_read_only_folder(folder, name):
    if runs_as_nobody():
        if shutil.which("setpriv") is None:
            raise Skip("no setpriv to run as another user than root")
        program = str(BUILD_DIR / FIXTURE)
        if subprocess.run([*AS_NOBODY, "test", "-x", program], capture_output=True).returncode != 0:
            raise Skip(f"the user nobody cannot run {program}")
    (folder / "read-only").mkdir(mode=0o555)
    (folder / "read-only").chmod(0o555)
    os.chmod(folder, 0o755)
    return folder / "read-only" / name, None


def error_line(setting, path, what):
    return f"error: {setting} is `{path}`: {what}\n".encode()


NO_FOLDER = "its folder cannot be opened (No such file or directory (os error 2))"
IS_FOLDER = "is a folder (Is a directory (os error 21))"


# Document cases: (case, prepare, program, check) where check(setting, name, whole,
# folder, path, state, (status, out, err)) returns the problems seen.
def check_null(setting, name, whole, folder, path, state, result):
    return [] if result[0] == 0 and result[2] == b"" and is_device(path, 3) else [f"{result}, device kept: "
                                                                                     f"{is_device(path, 3)}"]


def check_full(setting, name, whole, folder, path, state, result):
    expected = (101, error_line(setting, path, "cannot be written (No space left on device (os error 28))"))
    seen = (result[0], result[2])
    return [] if seen == expected and is_device(path, 7) else [f"{seen} != {expected}, device kept: "
                                                               f"{is_device(path, 7)}"]


def check_read_fifo(setting, name, whole, folder, path, state, result):
    try:
        received = os.read(state, 1 << 20) if result[0] != "hung" else b""
    except BlockingIOError:
        received = b""
    finally:
        os.close(state)
    kept = stat.S_ISFIFO(os.lstat(path).st_mode)
    return [] if result[0] == 0 and kept and whole(received) else [f"{result}, FIFO kept: {kept}, read {received!r}"]


def check_unread_fifo(setting, name, whole, folder, path, state, result):
    expected = (101, b"", error_line(setting, path, "cannot be opened for writing "
                                                    "(No such device or address (os error 6))"))
    kept = stat.S_ISFIFO(os.lstat(path).st_mode)
    return [] if result == expected and kept else [f"{result} != {expected}, FIFO kept: {kept}"]


def check_replaced_whole(setting, name, whole, folder, path, state, result):
    data = path.read_bytes() if path.is_file() else b""
    # Nothing else is left in the folder: the file written beside the older one is gone.
    left = [n for n in entries(folder) if n not in (name, MOVED)]
    return [] if result[0] == 0 and whole(data) and not left else [f"{result}, document {data[:80]!r}, left {left}"]


def check_link(setting, name, whole, folder, path, state, result):
    link = os.readlink(path) if path.is_symlink() else None
    target = folder / (link or "?")
    data = target.read_bytes() if target.is_file() else b""
    return [] if result[0] == 0 and link is not None and whole(data) else [f"{result}, link {link}, {data[:80]!r}"]


def check_relative(setting, name, whole, folder, path, state, result):
    data = (folder / name).read_bytes() if (folder / name).is_file() else b""
    moved = entries(folder / MOVED)
    return [] if result[0] == 0 and whole(data) and not moved else [f"{result}, {data[:80]!r}, in moved: {moved}"]


def error_check(what):
    def check(setting, name, whole, folder, path, state, result):
        expected = (101, b"", error_line(setting, path, what))
        return [] if result == expected else [f"{result} != {expected}"]
    return check


def check_write_fails_keeps_older(setting, name, whole, folder, path, state, result):
    expected = (101, error_line(setting, path, "cannot be written (File too large (os error 27))"))
    data = path.read_bytes()
    left = [n for n in entries(folder) if n not in (name, MOVED)]
    return [] if (result[0], result[2]) == expected and data == state and not left else [
        f"{(result[0], result[2])} != {expected}, {data[:80]!r}, left {left}"]


def check_crash_keeps_older(setting, name, whole, folder, path, state, result):
    data = path.read_bytes()
    left = [n for n in entries(folder) if n not in (name, MOVED)]
    return [] if result[0] == 101 and data == state and not left else [f"{result}, {data[:80]!r}, left {left}"]


DOCUMENT_CASES = [
    ("copy of /dev/null", prepare_null, FIXTURE, check_null),
    ("copy of /dev/full", prepare_full, FIXTURE, check_full),
    ("FIFO read by another process", prepare_read_fifo, FIXTURE, check_read_fifo),
    ("FIFO that nobody reads", prepare_fifo, FIXTURE, check_unread_fifo),
    ("older file", prepare_older, FIXTURE, check_replaced_whole),
    ("missing file", prepare_missing, FIXTURE, check_replaced_whole),
    ("link to an older file", prepare_link_to_older, FIXTURE, check_link),
    ("dangling link", prepare_dangling_link, FIXTURE, check_link),
    ("relative path, test moves", prepare_relative, FIXTURE, check_relative),
    ("missing folder", prepare_missing_folder, FIXTURE, error_check(NO_FOLDER)),
    ("a folder", prepare_a_folder, FIXTURE, error_check(IS_FOLDER)),
    ("read-only folder", prepare_read_only_folder, FIXTURE,
     error_check("cannot be created in its folder (Permission denied (os error 13))")),
    ("crash keeps the older file", prepare_older, "tests/crash_fixture", check_crash_keeps_older),
    ("write fails: the older file stays", prepare_older, FIXTURE, check_write_fails_keeps_older),
]


# Marker cases: (case, prepare, {setting: check}, fixture arguments).
def marker_kept_device(setting, folder, path, state, result):
    return [] if result[0] == 0 and is_device(path, 3) else [f"{result}, device kept: {is_device(path, 3)}"]


def marker_kept_fifo(setting, folder, path, state, result):
    kept = result[0] != "hung" and stat.S_ISFIFO(os.lstat(path).st_mode)
    return [] if result[0] == 0 and kept else [f"{result}, FIFO kept: {kept}"]


def marker_kept_older(setting, folder, path, state, result):
    data = path.read_bytes() if path.is_file() else None
    return [] if result[0] == 0 and data == state else [f"{result}, now {data!r:.80}"]


def marker_gone(setting, folder, path, state, result):
    there = os.path.lexists(folder / path)
    return [] if result[0] == 0 and not there else [f"{result}, still there: {there}"]


def marker_created(setting, folder, path, state, result):
    data = (folder / path).read_bytes() if (folder / path).is_file() else None
    return [] if result[0] == 0 and data == b"" else [f"{result}, now {data!r}"]


def marker_relative_gone(setting, folder, path, state, result):
    left = entries(folder / MOVED)
    return marker_gone(setting, folder, path, state, result) + ([f"in moved: {left}"] if left else [])


def marker_relative_created(setting, folder, path, state, result):
    left = entries(folder / MOVED)
    return marker_created(setting, folder, path, state, result) + ([f"in moved: {left}"] if left else [])


def marker_link_gone(setting, folder, path, state, result):
    link = os.readlink(path) if path.is_symlink() else None
    target_there = os.path.lexists(folder / "made-at-the-end")
    return [] if result[0] == 0 and link == "made-at-the-end" and not target_there else [
        f"{result}, link {link}, target there: {target_there}"]


def marker_link_created(setting, folder, path, state, result):
    link = os.readlink(path) if path.is_symlink() else None
    target = folder / "made-at-the-end"
    data = target.read_bytes() if target.is_file() else None
    return [] if result[0] == 0 and link == "made-at-the-end" and data == b"" else [f"{result}, link {link}, {data}"]


def marker_replaced_by_the_test(setting, folder, path, state, result):
    data = path.read_bytes() if path.is_file() else None
    return [] if result[0] == 0 and data == b"the test's own file\n" else [f"{result}, now {data!r}"]


def marker_error(what):
    def check(setting, folder, path, state, result):
        expected = (101, b"", error_line(setting, path, what))
        return [] if result == expected else [f"{result} != {expected}"]
    return check


MARKER_CASES = [
    ("copy of /dev/null", prepare_null, dict.fromkeys(MARKERS, marker_kept_device), FIXTURE_ARGS),
    ("FIFO", prepare_fifo, dict.fromkeys(MARKERS, marker_kept_fifo), FIXTURE_ARGS),
    ("older file", prepare_older, dict.fromkeys(MARKERS, marker_kept_older), FIXTURE_ARGS),
    ("missing file", prepare_missing,
     {"TEST_PREMATURE_EXIT_FILE": marker_gone, "TEST_SHARD_STATUS_FILE": marker_created}, FIXTURE_ARGS),
    ("relative path, test moves", prepare_relative,
     {"TEST_PREMATURE_EXIT_FILE": marker_relative_gone, "TEST_SHARD_STATUS_FILE": marker_relative_created},
     FIXTURE_ARGS),
    ("dangling link", prepare_dangling_link,
     {"TEST_PREMATURE_EXIT_FILE": marker_link_gone, "TEST_SHARD_STATUS_FILE": marker_link_created}, FIXTURE_ARGS),
    ("replaced by a test", prepare_missing, {"TEST_PREMATURE_EXIT_FILE": marker_replaced_by_the_test},
     ["--exact", "replaces_the_marker"]),
    ("missing folder", prepare_missing_folder, dict.fromkeys(MARKERS, marker_error(NO_FOLDER)), FIXTURE_ARGS),
    ("a folder", prepare_a_folder, dict.fromkeys(MARKERS, marker_error(IS_FOLDER)), FIXTURE_ARGS),
    ("read-only folder", prepare_read_only_folder,
     dict.fromkeys(MARKERS, marker_error("cannot be created (Permission denied (os error 13))")), FIXTURE_ARGS),
]


def case_folder(base, label):
    folder = Path(tempfile.mkdtemp(dir=base, prefix=label.replace(" ", "_").replace("/", "_")[:40] + "."))
    (folder / MOVED).mkdir()
    return folder


def run_case(folder, program, args, env, as_nobody, small_files=False):
    return run_program(program, args, dict(env, SETTING_FILES_FIXTURE_FOLDER=str(folder / MOVED)), folder,
                       as_nobody, small_files)


def as_nobody(prepare):
    return prepare is prepare_read_only_folder and runs_as_nobody()


def checked(check, *arguments):
    """The problems that `check` sees; what it cannot find is one too."""
    try:
        return check(*arguments)
    except OSError as error:
        return [f"{error.strerror}: {error.filename}"]


def main():
    checker = Checker()
    skipped = []
    with tempfile.TemporaryDirectory() as base:
        os.chmod(base, 0o755)
        for case, prepare, program, check in DOCUMENT_CASES:
            for setting, name, whole in DOCUMENTS:
                label = f"{setting}: {case}"
                folder = case_folder(base, label)
                try:
                    path, state = prepare(folder, name)
                except Skip as reason:
                    skipped.append(f"{label} ({reason})")
                    continue
                args = FIXTURE_ARGS if program == FIXTURE else ["raises_segfault"]
                result = run_case(folder, program, args, {setting: str(path)}, as_nobody(prepare),
                                  check is check_write_fails_keeps_older)
                problems = checked(check, setting, name, whole, folder, path, state, result)
                checker.expect(label, not problems, "; ".join(problems))
        for case, prepare, checks, args in MARKER_CASES:
            for setting, check in checks.items():
                label = f"{setting}: {case}"
                folder = case_folder(base, label)
                try:
                    path, state = prepare(folder, "marker")
                except Skip as reason:
                    skipped.append(f"{label} ({reason})")
                    continue
                result = run_case(folder, FIXTURE, args, {setting: str(path)}, as_nobody(prepare))
                problems = checked(check, setting, folder, path, state, result)
                checker.expect(label, not problems, "; ".join(problems))
    for label in skipped:
        print("skipped: " + label)
    checker.finish()


if __name__ == "__main__":
    main()
