"""Checks that the README and docs/ tell the truth about the built programs:
- the output a document shows for a program is what that program prints (the
  program is the document's own snippet, built by tests/CMakeLists.txt);
- every environment setting the runner's code names has a row in the setting table
  (testrun/options/setting_table.cpp), the reference's lists of settings and the
  table hold the same settings under the same headings, and each bad value the
  table gives gets the error the table and the reference say;
- every option of --help appears in docs/reference.md;
- the version agrees in testrun/version.h, the README and the changelog;
- every relative link of the README, CONTRIBUTING.md, the changelog and every page
  of docs/ leads to a file, and to a heading of it where the link names one;
- the README links to every page of docs/ and to CONTRIBUTING.md.
"""

import re
import subprocess
import sys

from e2e_support import BUILD_DIR, SOURCE_DIR, Checker, mask, run, sort_result_lines

DOCUMENTS = [SOURCE_DIR / "README.md", *sorted((SOURCE_DIR / "docs").glob("*.md"))]

# "<!-- output: <folder>/<program> -->" then a console block whose first line is the command.
SHOWN_OUTPUT = re.compile(r"<!-- output: [\w./-]*/(\w+) -->\n```console\n\$ ([^\n]*)\n(.*?)```", re.S)
# Where a failure report names the test file: the path the compiler recorded, and the
# column, which g++ and clang give differently.
FILE_POSITION = re.compile(rb"[\w./-]*?(\w+\.cpp):(\d+):\d+:")


def shown_outputs():
    for document in DOCUMENTS:
        for match in SHOWN_OUTPUT.finditer(document.read_text()):
            yield document.name, match.group(1), match.group(2), match.group(3).encode()


def normalise(data):
    data = FILE_POSITION.sub(lambda m: re.sub(rb"^snippet_", b"", m.group(1)) + b":" + m.group(2) + b":<col>:", data)
    return sort_result_lines(mask(data))


def check_shown_outputs(checker):
    outputs = list(shown_outputs())
    checker.expect("shown outputs", outputs, "no output block found in the documents")
    for document, program, command, shown in outputs:
        args = command.split()[1:]
        status, out, err = run("tests/snippet_" + program, args)
        label = f"{document}: output of {program}"
        checker.expect(label, status == 101 if b"FAILED" in shown else status == 0,
                       f"status {status}\n{err.decode(errors='replace')}")
        if normalise(out) != normalise(shown):
            checker.expect(label, False, "shown:\n" + normalise(shown).decode() + "\nactual:\n" +
                           normalise(out).decode())


# Settings are named by constants (`inline constexpr const char* name = "SETTING"`) or
# read directly (`env("SETTING")`).
SETTING_CONSTANT = re.compile(r'constexpr\s+(?:const\s+char\s*\*|std::string_view)\s+\w+\s*=\s*"([A-Z][A-Z0-9_]+)"')
SETTING_READ = re.compile(r'\benv\("([A-Z][A-Z0-9_]+)"\)')


def settings_read_by_code():
    names = set()
    for source in (SOURCE_DIR / "testrun").rglob("*"):
        if source.suffix in (".h", ".cpp"):
            text = source.read_text()
            names.update(SETTING_CONSTANT.findall(text))
            names.update(SETTING_READ.findall(text))
    return names


# A row of the setting table: SettingRow{"NAME", Section, "value", "bad value", "its error"}.
C_STRING = r'"((?:[^"\\]|\\.)*)"'
TABLE_ROW = re.compile(rf'SettingRow\{{{C_STRING},\s*(\w+),\s*{C_STRING},\s*{C_STRING},\s*{C_STRING}\}}')
# The reference's heading of each section of the table.
SECTION_HEADINGS = {"Running": "Running", "TimeThresholds": "Time thresholds",
                    "Isolation": "Isolation and time-outs", "Files": "Files and pictures",
                    "BuildSystems": "Build systems", "Terminal": "Terminal", "Internal": "Internal"}


def setting_table():
    """{name: (section heading, bad value, its error)} of the setting table."""
    text = (SOURCE_DIR / "testrun" / "options" / "setting_table.cpp").read_text()
    return {name: (SECTION_HEADINGS.get(section, section), bad, error)
            for name, section, _, bad, error in TABLE_ROW.findall(text)}


def reference_settings(reference):
    """{name: (heading, row)} of the rows of the reference's settings tables, each row
    naming its settings in its first cell."""
    part = reference[reference.index("## Environment settings"):reference.index("## Exit status")]
    found = {}
    heading = None
    for line in part.splitlines():
        if line.startswith("### "):
            heading = line[4:].strip()
        elif line.startswith("| `"):
            for name in re.findall(r"`([A-Z][A-Z0-9_]+)`", line.split("|")[1]):
                found[name] = (heading, line)
    return found


def check_settings(checker, reference):
    table = setting_table()
    # A scan that finds next to nothing has lost its way, not the code its settings.
    checker.expect("setting table scan", len(table) >= 30, f"found only {sorted(table)}")
    named = {name for name in settings_read_by_code() if not name.endswith("_")}  # a prefix is no setting
    checker.expect("settings scan", len(named) >= 20, f"found only {sorted(named)}")
    for name in sorted(named - set(table)):
        checker.expect("setting table: " + name, False, "the code names this setting, the table has no row")
    listed = reference_settings(reference)
    for name, (heading, bad, error) in sorted(table.items()):
        label = "reference: " + name
        if name not in listed:
            checker.expect(label, False, "the table's row has no entry in the reference")
            continue
        checker.expect(label, listed[name][0] == heading, f"under {listed[name][0]}, the table says {heading}")
        if error:
            checker.expect(label, f'"{error}"' in listed[name][1], f'the reference does not show "{error}"')
            status, _, err = run("runner_fixture", [], env={name: bad})
            expected = f"fatal error: {error}\n".encode()
            checker.expect(f"{name}={bad}", (status, err) == (101, expected), f"{(status, err)} != {(101, expected)}")
    for name in sorted(set(listed) - set(table)):
        checker.expect("setting table: " + name, False, "the reference lists this setting, the table has no row")


def check_reference(checker):
    reference = (SOURCE_DIR / "docs" / "reference.md").read_text()
    check_settings(checker, reference)
    _, out, _ = run("runner_fixture", ["--help"])
    options = set(re.findall(rb"(?m)^\s+(?:-\w, )?(--[\w-]+)", out)) | set(re.findall(rb"(?m)^\s+(-Z)\b", out))
    checker.expect("options scan", len(options) >= 20, f"found only {sorted(options)}")
    for option in sorted(options):
        checker.expect("reference: " + option.decode(), f"`{option.decode()}" in reference,
                       "docs/reference.md does not name this option")


def check_version(checker):
    header = (SOURCE_DIR / "testrun" / "version.h").read_text()
    version = re.search(r'#define TESTRUN_VERSION_STRING "([0-9.]+)"', header).group(1)
    parts = [re.search(rf"#define TESTRUN_VERSION_{part} (\d+)", header).group(1) for part in ("MAJOR", "MINOR", "PATCH")]
    checker.expect("version.h", ".".join(parts) == version, f"{parts} against {version}")
    readme = (SOURCE_DIR / "README.md").read_text()
    checker.expect("README version", f"Version {version} " in readme, f"the README does not say Version {version}")
    changelog = (SOURCE_DIR / "CHANGELOG.md").read_text()
    released = re.findall(r"(?m)^## \[(\d+\.\d+\.\d+)\]", changelog)
    checker.expect("changelog version", released[:1] == [version], f"latest release {released[:1]}, not {version}")
    minor = ".".join(version.split(".")[:2])
    for document in DOCUMENTS + [SOURCE_DIR / "examples" / "consumer" / "CMakeLists.txt"]:
        for asked in re.findall(r"find_package\(testrun (\d+\.\d+)", document.read_text()):
            checker.expect(f"{document.name}: find_package", asked == minor, f"asks for {asked}, the version is {version}")


def anchor(heading):
    """The anchor a Markdown renderer gives a heading: lower case, punctuation dropped,
    blanks as hyphens."""
    text = re.sub(r"[`*]", "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


LINK = re.compile(r"\]\(([^)\s]+)\)")


def check_links(checker):
    for document in DOCUMENTS + [SOURCE_DIR / "CONTRIBUTING.md", SOURCE_DIR / "CHANGELOG.md"]:
        text = re.sub(r"```.*?```", "", document.read_text(), flags=re.S)
        for target in LINK.findall(text):
            if re.match(r"[a-z]+:", target):
                continue
            path, _, fragment = target.partition("#")
            linked = (document.parent / path).resolve() if path else document
            label = f"{document.name}: link {target}"
            if not linked.exists():
                checker.expect(label, False, "leads nowhere")
                continue
            if fragment and linked.suffix == ".md":
                headings = {anchor(h) for h in re.findall(r"(?m)^#+ (.*)$", linked.read_text())}
                checker.expect(label, fragment in headings, f"{linked.name} has no heading #{fragment}")


def check_pages_linked(checker):
    readme = SOURCE_DIR / "README.md"
    linked = {(readme.parent / target.partition("#")[0]).resolve()
              for target in LINK.findall(readme.read_text()) if not re.match(r"[a-z]+:", target)}
    pages = [page for page in DOCUMENTS if page != readme] + [SOURCE_DIR / "CONTRIBUTING.md"]
    checker.expect("pages", len(pages) >= 9, f"found only {[page.name for page in pages]}")
    for page in pages:
        checker.expect(f"README: link to {page.relative_to(SOURCE_DIR)}", page.resolve() in linked,
                       "the README does not link to this page")


def main():
    checker = Checker()
    check_shown_outputs(checker)
    check_reference(checker)
    check_version(checker)
    check_links(checker)
    check_pages_linked(checker)
    checker.finish()


if __name__ == "__main__":
    main()
