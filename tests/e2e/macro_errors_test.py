"""Compiles small test files with a mistake in a macro's or a check's arguments and
checks that the compiler's first lines name the mistake: a table that is no table, a
wrong table name, a fixture that is not a class or cannot be made, and checks of two
values that cannot be compared. A correct file is compiled too, so that the
compiler's errors are known to come from the mistakes. The project's compiler is
used, and the other of g++ and clang++ where it is installed."""

import os
import shutil
import subprocess
import tempfile
from pathlib import Path

from e2e_support import BUILD_DIR, Checker

SOURCE_DIR = Path(os.environ.get("TOVRA_SOURCE_DIR", Path(__file__).resolve().parents[2]))
FIRST_LINES = 10  # where the mistake must be named
TIME_LIMIT = 120

PRELUDE = """#include "testrun/testrun.h"
struct Trim { int input; };
constexpr Trim trim_cases[] = {{1}, {2}};
struct A {};
struct B {};
struct Folder { explicit Folder(int) {} };
constexpr int not_a_table = 3;
"""

# (case, the test's code, a text the first lines hold; None: the file compiles)
CASES = [
    ("correct file", "TESTRUN_CASES(trims, trim_cases) { testrun::check_eq(param.input, param.input); }\n"
                     "TESTRUN_TEST(compares) { testrun::check_lt(1, 2); }\n", None),
    ("table that is no table", "TESTRUN_CASES(trims, not_a_table) { testrun::check_eq(param, 1); }\n",
     "TESTRUN_CASES(trims, not_a_table): the table must be an array or a contiguous container"),
    ("wrong table name", "TESTRUN_CASES(trims, trim_casez) { testrun::check_eq(param.input, 1); }\n",
     "trim_casez"),
    ("fixture that cannot be made", "TESTRUN_FIXTURE_TEST(writes, Folder) {}\n",
     "TESTRUN_FIXTURE_TEST(writes, Folder): the fixture must be constructible with no arguments"),
    ("fixture that is no class", "TESTRUN_FIXTURE_TEST(writes, int) {}\n",
     "TESTRUN_FIXTURE_TEST(writes, int): the fixture must be a class or struct"),
    ("check_eq of types without ==", "TESTRUN_TEST(compares) { testrun::check_eq(A{}, B{}); }\n",
     "check_eq(left, right): `left == right` does not compile for these types"),
    ("check_ne of types without !=", "TESTRUN_TEST(compares) { testrun::check_ne(A{}, A{}); }\n",
     "check_ne(left, right): `left != right` does not compile for these types"),
    ("expect_lt of types without <", "TESTRUN_TEST(compares) { testrun::expect_lt(A{}, 1); }\n",
     "expect_lt(left, right): `left < right` does not compile for these types"),
    ("check_ge of types without >=", "TESTRUN_TEST(compares) { testrun::check_ge(B{}, B{}); }\n",
     "check_ge(left, right): `left >= right` does not compile for these types"),
    ("group and time-out options", 'TESTRUN_TEST(uses_db, testrun::group("db", 2), testrun::timeout_ms(500)) {}\n'
                                   'TESTRUN_TEST(uses_ports, testrun::group("ports")) {}\n', None),
    ("group of no test at once", 'TESTRUN_TEST(uses_db, testrun::group("db", 0)) {}\n',
     "group_must_allow_a_test_at_once"),
    ("group without a name", 'TESTRUN_TEST(uses_db, testrun::group("")) {}\n', "group_must_have_a_name"),
    ("time-out of no milliseconds", "TESTRUN_TEST(slow, testrun::timeout_ms(0)) {}\n", "timeout_must_be_positive"),
]


def project_compiler():
    """The C++ compiler that configured the build folder."""
    for line in (BUILD_DIR / "CMakeCache.txt").read_text().splitlines():
        if line.startswith("CMAKE_CXX_COMPILER:"):
            return line.split("=", 1)[1]
    raise SystemExit("no CMAKE_CXX_COMPILER in the build folder's cache")


def compilers():
    found = [project_compiler()]
    for other in ("g++", "clang++"):
        path = shutil.which(other)
        if path and all(Path(path).resolve() != Path(c).resolve() for c in found):
            found.append(path)
    return found


def compile_file(compiler, source):
    done = subprocess.run([compiler, "-std=c++20", "-fsyntax-only", "-fno-color-diagnostics"
                           if "clang" in Path(compiler).name else "-fdiagnostics-color=never",
                           "-I", str(SOURCE_DIR), str(source)],
                          capture_output=True, stdin=subprocess.DEVNULL, timeout=TIME_LIMIT)
    return done.returncode, done.stderr.decode("utf-8", "replace")


def main():
    checker = Checker()
    with tempfile.TemporaryDirectory() as folder:
        for compiler in compilers():
            for index, (case, code, expected) in enumerate(CASES):
                label = f"{Path(compiler).name}: {case}"
                source = Path(folder) / f"case_{index}.cpp"
                source.write_text(PRELUDE + code)
                status, errors = compile_file(compiler, source)
                if expected is None:
                    checker.expect(label, status == 0, f"status {status}:\n{errors}")
                    continue
                first = "\n".join(errors.splitlines()[:FIRST_LINES])
                checker.expect(label, status != 0 and expected in first,
                               f"status {status}, first {FIRST_LINES} lines:\n{first}")
    checker.finish()


if __name__ == "__main__":
    main()
