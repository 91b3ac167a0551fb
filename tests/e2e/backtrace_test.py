"""End-to-end tests of backtraces (TESTRUN_BACKTRACE=1): a check that fails, a null
pointer dereferenced and an abort three calls deep in a test, in thread, process
and worker mode, name each function with its file and line (found in the fixture's source by
the marker comment on the line); a copy of the fixture without symbols names each
frame by module and offset; with the setting off, the failure report ends with the
note that names it."""

import re
import struct

from e2e_support import BUILD_DIR, SOURCE_DIR, Checker, run, run_concurrently

PROGRAM = "tests/backtrace_fixture"
STRIPPED = "tests/backtrace_fixture_stripped"
SOURCE = "tests/backtrace_fixture.cpp"
ON = {"TESTRUN_BACKTRACE": "1"}
HEADING = b"backtrace (innermost call first):"
NOTE = b"note: set `TESTRUN_BACKTRACE=1` to see the calls that led to a failure\n"

MODES = [
    ("thread", {}),
    ("process_fork", {"TESTRUN_ISOLATION": "process", "TESTRUN_PROCESS_START": "fork"}),
    ("process_spawn", {"TESTRUN_ISOLATION": "process", "TESTRUN_PROCESS_START": "spawn"}),
    ("worker_fork", {"TESTRUN_ISOLATION": "worker", "TESTRUN_PROCESS_START": "fork"}),
    ("worker_spawn", {"TESTRUN_ISOLATION": "worker", "TESTRUN_PROCESS_START": "spawn"}),
]

# Each test and the functions its backtrace names, innermost first; the marker of
# each function's line is its name without the test functions' prefix.
CALLS = {
    "fails_three_calls_deep": ["check_level_three", "check_level_two", "check_level_one",
                               "testrun_test_fails_three_calls_deep"],
    "crashes_three_calls_deep": ["crash_level_three", "crash_level_two", "crash_level_one",
                                 "testrun_test_crashes_three_calls_deep"],
    "aborts_three_calls_deep": ["abort_level_three", "abort_level_two", "abort_level_one",
                                "testrun_test_aborts_three_calls_deep"],
}
# Tests whose signal comes from inside the C library (abort raises it there): its
# frames come first, then the test's.
FROM_THE_C_LIBRARY = {"aborts_three_calls_deep"}


def marked_lines():
    """The line of each `// line: <marker>` comment in the fixture's source."""
    lines = {}
    for number, text in enumerate((SOURCE_DIR / SOURCE).read_text().splitlines(), start=1):
        found = re.search(r"// line: (\w+)", text)
        if found:
            lines[found.group(1)] = number
    return lines


def marker_of(function):
    return function.removeprefix("testrun_test_")


def backtrace_lines(output):
    """The frame lines under the backtrace's heading, or None without a heading."""
    lines = output.split(b"\n")
    if HEADING not in lines:
        return None
    frames = []
    for line in lines[lines.index(HEADING) + 1:]:
        if not line.startswith(b"  "):
            break
        frames.append(line)
    return frames


def expected_frame(function, line):
    return re.compile(rb"  (?:\(anonymous namespace\)::)?%s\(\w*\)(?: \[clone [.\w]+\])? at %s:%d"
                      % (function.encode(), SOURCE.encode(), line))


def check_named_frames(checker, mode, env, lines):
    for test, functions in CALLS.items():
        case = f"{mode} {test}"
        status, out, err = run(PROGRAM, ["--exact", test], dict(env, **ON))
        checker.expect(case, status == 101, f"status {status}")
        frames = backtrace_lines(out + err)
        if frames is None:
            checker.expect(case, False, f"no backtrace in stdout {out!r}, stderr {err!r}")
            continue
        if test in FROM_THE_C_LIBRARY:
            library = frames[:-len(functions)]
            # (under the thread sanitizer, its interceptor of abort sits between)
            checker.expect(case, any(b"/libc.so" in frame for frame in library), f"frames {frames!r}")
            frames = frames[len(library):]
        # The three helpers and the test's function, and nothing of the runner's.
        checker.expect(case, len(frames) == len(functions), f"frames {frames!r}")
        for frame, function in zip(frames, functions):
            pattern = expected_frame(function, lines[marker_of(function)])
            checker.expect(case, pattern.fullmatch(frame) is not None, f"{frame!r} is not {pattern.pattern!r}")
        checker.expect(case, NOTE not in out + err, "the note is written with backtraces on")


def function_ranges(path):
    """[start, end) of each function in the ELF file's symbol table, by name."""
    data = path.read_bytes()
    section_offset, = struct.unpack_from("<Q", data, 0x28)
    entry_size, count = struct.unpack_from("<HH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, section_offset + i * entry_size) for i in range(count)]
    ranges = {}
    for _, kind, _, _, offset, size, link, _, _, _ in sections:
        if kind != 2:  # SHT_SYMTAB
            continue
        strings = sections[link]
        for at in range(offset, offset + size, 24):
            name_offset, info, _, _, value, symbol_size = struct.unpack_from("<IBBHQQ", data, at)
            if info & 0xF != 2:  # STT_FUNC
                continue
            name_start = strings[4] + name_offset
            name = data[name_start:data.index(b"\0", name_start)].decode()
            ranges[name] = (value, value + symbol_size)
    return ranges


def check_stripped(checker, mode, env):
    """Without symbols, each frame is the module and the offset; the offsets are
    those of the helpers in the copy with symbols (the code is the same)."""
    ranges = function_ranges(BUILD_DIR / PROGRAM)

    def inside(offset, function):
        """Whether the offset is in the function or in a part the compiler split off
        (a `.cold` clone)."""
        return any(start <= offset < end for name, (start, end) in ranges.items()
                   if re.fullmatch(r"_Z\w*%s\w*(?:\.\w+)?" % function, name))

    for test, functions in CALLS.items():
        case = f"stripped {mode} {test}"
        status, out, err = run(STRIPPED, ["--exact", test], dict(env, **ON))
        frames = backtrace_lines(out + err) or []
        offsets = []
        for frame in frames:
            # The fixture's frames are its file and an offset; other modules' (the C
            # library's, a sanitizer's runtime) are named as their files allow.
            if b"/backtrace_fixture_stripped" not in frame:
                continue
            found = re.fullmatch(rb"  /\S*/backtrace_fixture_stripped\+0x([0-9a-f]+)", frame)
            checker.expect(case, found is not None, f"{frame!r} is not module+offset")
            if found:
                offsets.append(int(found.group(1), 16))
        if test == "crashes_three_calls_deep":
            # The fixture's first three frames are the helpers the crash was in.
            for offset, function in zip(offsets, functions[:3]):
                checker.expect(case, inside(offset, function), f"offset {offset:#x} is not in {function}")
            checker.expect(case, len(offsets) >= 3, f"frames {frames!r}")
        else:
            # Without names the check's own frames cannot be told from the test's:
            # the helpers are found among the frames, in order.
            places = [next((i for i, offset in enumerate(offsets) if inside(offset, function)), None)
                      for function in functions[:3]]
            checker.expect(case, None not in places and places == sorted(places), f"offsets {offsets!r}")


def check_setting_off(checker):
    for value in [None, "0"]:
        env = {} if value is None else {"TESTRUN_BACKTRACE": value}
        case = f"off {value}"
        status, out, err = run(PROGRAM, ["--exact", "fails_three_calls_deep"], env)
        checker.expect(case, status == 101 and out.count(NOTE) == 1, f"status {status}, stdout {out!r}")
        checker.expect(case, HEADING not in out + err, "a backtrace with the setting off")
        status, out, err = run(PROGRAM, ["--exact", "crashes_three_calls_deep"], env)
        checker.expect(case, HEADING not in out + err, "a crash's backtrace with the setting off")


def main():
    checker = Checker()
    lines = marked_lines()
    run_concurrently(lambda item: check_named_frames(checker, item[0], item[1], lines), MODES)
    run_concurrently(lambda item: check_stripped(checker, item[0], item[1]), MODES)
    check_setting_off(checker)
    checker.finish()


if __name__ == "__main__":
    main()
