"""Terminal colour of real runs, compared with the bytes that ncurses' tput prints
for the same terminal: words coloured exactly where the reports colour them, and
no colour where none belongs."""

import subprocess
import tempfile
from pathlib import Path

from e2e_support import Checker, mask, run

ESC = b"\x1b"
ALWAYS = ["--color", "always", "--test-threads", "1"]
ONE_OF_EACH = ["Upper_first", "fails_check", "ignored_with_reason"]


def tput(term, *capability, env=None):
    return subprocess.run(["tput", "-T", term, *capability], capture_output=True, env=env).stdout


def coloured(term, colour, word, env=None):
    return tput(term, "setaf", str(colour), env=env) + word + tput(term, "sgr0", env=env)


def check_terminal(checker, term):
    status, out, _ = run("runner_fixture", ALWAYS + ONE_OF_EACH, {"TERM": term})
    green, red, yellow = (lambda w, c=c: coloured(term, c, w) for c in (2, 1, 3))
    expected_lines = [
        b"test Upper_first ... " + green(b"ok"),
        b"test fails_check ... " + red(b"FAILED"),
        b"test ignored_with_reason ... " + yellow(b"ignored, not today"),
        b"test result: " + red(b"FAILED") + b". 1 passed; 1 failed; 1 ignored; 0 measured; 7 filtered out;",
    ]
    checker.expect(f"colour_{term}_setaf", tput(term, "setaf", "2").startswith(ESC), "tput gave no colour")
    for line in expected_lines:
        checker.expect(f"colour_{term}", line in out, f"missing {line!r} in {out!r}")
    status, out, _ = run("runner_fixture", ALWAYS + ["-q", "Upper_first"], {"TERM": term})
    checker.expect(f"colour_{term}_terse", b"\n" + green(b".") + b"\n" in out, repr(out))


def check_no_colour(checker):
    term = {"TERM": "xterm-256color"}
    gate = dict(term, TESTRUN_UNSTABLE="1")
    cases = [
        ("never", ["--color", "never", "--test-threads", "1"] + ONE_OF_EACH, term),
        ("auto_into_pipe", ["--test-threads", "1"] + ONE_OF_EACH, term),
        ("listing", ["--color", "always", "--list"], term),
        ("json", ["--color", "always", "-Z", "unstable-options", "--format", "json"] + ONE_OF_EACH, gate),
        ("junit", ["--color", "always", "-Z", "unstable-options", "--format", "junit"] + ONE_OF_EACH, gate),
        ("no_term", ALWAYS + ONE_OF_EACH, {}),
        ("unknown_term", ALWAYS + ONE_OF_EACH, {"TERM": "no-such-terminal"}),
        ("term_with_path", ALWAYS + ONE_OF_EACH, {"TERM": "../x/xterm-256color"}),
    ]
    for case, args, env in cases:
        status, out, err = run("runner_fixture", args, env)
        checker.expect("no_colour_" + case, ESC not in mask(out) and status in (0, 101), repr(out[:300]))


def check_terminal_without_colours(checker):
    """vt100 has no colours: words stay plain, but the reset still writes its sgr0
    (as tput prints it, without the padding delay)."""
    _, out, _ = run("runner_fixture", ALWAYS + ["Upper_first"], {"TERM": "vt100"})
    checker.expect("vt100", b"test Upper_first ... ok" + tput("vt100", "sgr0") + b"\n" in out, repr(out))


def check_builtin_mintty(checker):
    _, out, _ = run("runner_fixture", ALWAYS + ["Upper_first"], {"TERM": "no-such-terminal", "MSYSCON": "mintty.exe"})
    checker.expect("mintty", b"test Upper_first ... \x1b[32mok\x1b[0m\n" in out, repr(out))


def check_own_entry(checker):
    """An entry of our own, compiled by tic, found through TERMINFO: its own strings are used."""
    with tempfile.TemporaryDirectory() as folder:
        source = Path(folder) / "own.ti"
        source.write_text("own-colours|a terminal of our own,\n"
                          "\tcolors#8, setaf=<fg%p1%{10}%*%d>, setab=<bg%p1%d>, sgr0=<reset>,\n")
        subprocess.run(["tic", "-x", "-o", folder, str(source)], check=True, capture_output=True)
        _, out, _ = run("runner_fixture", ALWAYS + ["Upper_first"], {"TERM": "own-colours", "TERMINFO": folder})
        expected = b"test Upper_first ... " + coloured("own-colours", 2, b"ok", env={"TERMINFO": folder})
        checker.expect("own_entry", expected == b"test Upper_first ... <fg20>ok<reset>" and expected in out,
                       repr(out))


def check_broken_entries(checker):
    """Entries whose colour or reset string cannot be expanded: the run goes on with
    plain output, exactly as with colour off, and nothing is said about it."""
    _, plain_out, plain_err = run("runner_fixture", ["--color", "never", "--test-threads", "1"] + ONE_OF_EACH)
    with tempfile.TemporaryDirectory() as folder:
        source = Path(folder) / "broken.ti"
        source.write_text("broken-setaf|a colour string with a negative constant,\n"
                          "\tcolors#8, setaf=%{-1}<fg%p1%d>, setab=<bg%p1%d>, sgr0=<reset>,\n"
                          "broken-sgr0|a reset string with an unclosed constant,\n"
                          "\tcolors#8, setaf=<fg%p1%d>, setab=<bg%p1%d>, sgr0=%{1,\n")
        subprocess.run(["tic", "-x", "-o", folder, str(source)], check=True, capture_output=True)
        for term in ("broken-setaf", "broken-sgr0"):
            status, out, err = run("runner_fixture", ALWAYS + ONE_OF_EACH, {"TERM": term, "TERMINFO": folder})
            checker.expect("broken_" + term, (status, mask(out), err) == (101, mask(plain_out), plain_err),
                           repr((status, out, err)))


def main():
    checker = Checker()
    for term in ("xterm-256color", "xterm", "linux", "screen-256color", "tmux-256color", "rxvt"):
        check_terminal(checker, term)
    check_no_colour(checker)
    check_terminal_without_colours(checker)
    check_builtin_mintty(checker)
    check_own_entry(checker)
    check_broken_entries(checker)
    checker.finish()


if __name__ == "__main__":
    main()
