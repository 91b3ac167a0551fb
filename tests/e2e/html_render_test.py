"""The run's HTML page (TESTRUN_HTML) as a browser shows it: headless Chromium renders
the page of a real run, and the rendered document holds the counts and each
failure's name, hostile names and output stay text, and a screenshot shows the
failed verdict in red and the passed count in green. Where Chromium is missing this
test exits with status 77, which CTest reports as skipped (CI installs it)."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

from e2e_support import Checker, run
from html_page import outside_references, read_page

SKIPPED = 77
WIDTH, HEIGHT = 1200, 900


def chromium(folder, *args):
    """Runs headless Chromium with a fresh profile and nothing fetched from the network
    (as root only without its sandbox); returns its standard output."""
    sandbox = ["--no-sandbox"] if os.geteuid() == 0 else []
    command = ["chromium", "--headless", *sandbox, "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               f"--user-data-dir={folder / 'profile'}", *args]
    completed = subprocess.run(command, capture_output=True, stdin=subprocess.DEVNULL, timeout=300)
    return completed.stdout


def rendered_document(folder, page):
    return read_page(chromium(folder, "--dump-dom", page.as_uri()).decode("utf-8"))


def png_pixels(data, row_count):
    """Width, height and the first `row_count` rows of (r, g, b) of an 8-bit,
    non-interlaced RGB or RGBA PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    position, compressed, header = 8, b"", None
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        position += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError(f"unexpected PNG form {header}")
    channels = 3 if colour == 2 else 4
    stride = width * channels
    raw = zlib.decompress(compressed)
    rows, previous = [], bytearray(stride)
    for y in range(min(height, row_count)):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            up_left = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                estimate = left + up - up_left
                distances = (abs(estimate - left), abs(estimate - up), abs(estimate - up_left))
                predictor = (left, up, up_left)[distances.index(min(distances))]
                line[x] = (line[x] + predictor) & 0xFF
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, channels)])
        previous = line
    return width, height, rows


def near(pixel, colour, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def check_fixture(checker, folder):
    page = folder / "fixture.html"
    status, out, _ = run("runner_fixture", ["--test-threads", "2"], {"TESTRUN_HTML": str(page)})
    failing = sorted(line.strip().decode() for line in out.split(b"\nfailures:\n")[-1].split(b"\n\n")[0].splitlines())
    document = rendered_document(folder, page)
    checker.expect("rendered_counts", document.counts == {"total": 10, "passed": 5, "failed": 3, "ignored": 2,
                                                           "measured": 0, "filtered-out": 0}, repr(document.counts))
    names = sorted(failure.name for failure in document.failures)
    checker.expect("rendered_failures", status == 101 and names == failing and len(names) == 3,
                   f"{names!r} != {failing!r}")
    checker.expect("rendered_collapsed", not any(failure.is_open for failure in document.failures), "open")
    checker.expect("rendered_timeline", len(document.bars) == 10, repr(document.bars))
    checker.expect("rendered_self_contained", not outside_references(document), repr(outside_references(document)))

    shot = folder / "shot.png"
    chromium(folder, "--hide-scrollbars", f"--screenshot={shot}", f"--window-size={WIDTH},{HEIGHT}", page.as_uri())
    if not shot.exists():
        checker.expect("screenshot_written", False, "Chromium wrote no screenshot")
        return
    width, height, rows = png_pixels(shot.read_bytes(), 260)
    checker.expect("screenshot_size", (width, height) == (WIDTH, HEIGHT), repr((width, height)))
    # The verdict on top: the red of the failed badge and count, the green of the passed count.
    top = [pixel for row in rows for pixel in row]
    red = sum(near(pixel, (0xC6, 0x28, 0x28)) for pixel in top)
    green = sum(near(pixel, (0x2E, 0x7D, 0x32)) for pixel in top)
    checker.expect("screenshot_verdict_in_red", red > 2000, f"{red} red pixels at the top")
    checker.expect("screenshot_passed_in_green", green > 50, f"{green} green pixels at the top")
    checker.expect("screenshot_not_blank", len(set(top)) > 50, "too few colours")


def check_hostile(checker, folder):
    """Markup in names and output never becomes elements, and shows as the bytes' text."""
    page = folder / "hostile.html"
    run("tests/html_fixture", ["--test-threads", "1"], {"TESTRUN_HTML": str(page)})
    document = rendered_document(folder, page)
    names = [failure.name for failure in document.failures]
    checker.expect("rendered_hostile_names", names == ["</summary><script>alert(0)</script>", "bad \ufffd name",
                                                       "floods_its_output"], repr(names))
    tags = {tag for tag, _ in document.elements}
    checker.expect("rendered_hostile_no_markup", not tags & {"script", "img"}, repr(sorted(tags)))
    output = document.failures[0].output if document.failures else ""
    checker.expect("rendered_hostile_output", output.startswith(
        "<img src=x onerror=alert(1)>]]></pre></details>\u241b[31mred\u241b[0m \ufffd\ufffd\u2400end\n"),
        repr(output[:120]))


def main():
    if shutil.which("chromium") is None:
        print("chromium not found: skipped (install Debian's chromium to run this test)")
        sys.exit(SKIPPED)
    checker = Checker()
    with tempfile.TemporaryDirectory() as name:
        folder = Path(name)
        check_fixture(checker, folder)
        check_hostile(checker, folder)
    checker.finish()


if __name__ == "__main__":
    main()
