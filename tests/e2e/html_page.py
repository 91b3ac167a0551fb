"""Reads the run's HTML page (TESTRUN_HTML) back with Python's html.parser: what a
reader of the page sees, gathered by the parts the page is made of, for the
end-to-end tests of the page as written and as a browser renders it."""

import re
from html.parser import HTMLParser

# Elements that have no end tag.
VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}
# Attributes through which a page loads or leads to something.
REFERENCES = {"src", "href", "xlink:href", "srcset", "action", "formaction", "poster", "data", "background",
              "cite", "longdesc", "ping", "manifest"}
# Elements that load or run something.
LOADING = {"script", "link", "img", "iframe", "object", "embed", "frame", "audio", "video", "source", "base",
           "form", "image", "use", "foreignobject"}


class Failure:
    def __init__(self, is_open):
        self.is_open = is_open
        self.name = None
        self.verdict = None
        self.time = None
        self.place = None  # the program and worker of another framework's test
        self.message = None
        self.output = None
        self.note = None


class PageReader(HTMLParser):
    """The page's parts: `title`, `heading`, `when`, `counts` (by id), `failures`,
    `failures_heading`, `notes` (the quiet paragraphs), `slowest` (rows of cells),
    `bars` (hover titles of the timeline's bars), `settings` (name to value), and
    every element (`elements`: tag and attributes) and style sheet text (`styles`)."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.title = None
        self.heading = None
        self.when = None
        self.counts = {}
        self.failures = []
        self.failures_heading = None
        self.notes = []
        self.slowest = []
        self.bars = []
        self.settings = {}
        self.elements = []
        self.styles = []

    def handle_starttag(self, tag, attrs):
        self.elements.append((tag, attrs))
        attributes = dict(attrs)
        if tag == "details" and "failure" in attributes.get("class", "").split():
            self.failures.append(Failure("open" in attributes))
        if tag not in VOID:
            self.stack.append({"tag": tag, "attrs": attributes, "text": []})

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in VOID:
            self.handle_endtag(tag)

    def handle_data(self, data):
        for frame in self.stack:
            frame["text"].append(data)

    def inside(self, tag=None, cls=None, id=None):
        for frame in self.stack:
            if tag is not None and frame["tag"] != tag:
                continue
            if cls is not None and cls not in frame["attrs"].get("class", "").split():
                continue
            if id is not None and frame["attrs"].get("id") != id:
                continue
            return frame
        return None

    def handle_endtag(self, tag):
        while self.stack:
            frame = self.stack.pop()
            self.closed(frame)
            if frame["tag"] == tag:
                return

    def closed(self, frame):
        tag, attributes, text = frame["tag"], frame["attrs"], "".join(frame["text"])
        classes = attributes.get("class", "").split()
        if tag == "style":
            self.styles.append(text)
        elif tag == "title" and self.inside("svg") is None:
            self.title = text
        elif tag == "title" and self.inside("rect") is not None and self.inside(id="timeline") is not None:
            self.bars.append(text)
        elif tag == "h1":
            self.heading = " ".join(text.split())
        elif tag == "p" and "when" in classes:
            self.when = text
        elif tag == "b" and self.inside("li") is not None:
            li = self.inside("li")
            self.counts[li["attrs"].get("id", "").removeprefix("count-")] = int(text)
        elif tag == "h2" and self.inside(id="failures") is not None:
            self.failures_heading = " ".join(text.split())
        elif self.inside("details", "failure") is not None:
            failure = self.failures[-1]
            if tag == "p" and "quiet" in classes:
                failure.note = text
            elif tag == "span" and "test-name" in classes:
                failure.name = text
            elif tag == "span" and "tag" in classes:
                failure.verdict = text
            elif tag == "span" and "test-time" in classes:
                failure.time = text
            elif tag == "span" and "test-place" in classes:
                failure.place = text
            elif tag == "pre" and "message" in classes:
                failure.message = text
            elif tag == "pre" and "output" in classes:
                failure.output = text
        elif tag == "p" and "quiet" in classes:
            self.notes.append(text)
        elif tag == "tr" and self.inside("table", "slowest") is not None and self.inside("tbody") is not None:
            self.slowest.append(frame.get("cells", []))
        elif tag == "td" and self.inside("table", "slowest") is not None:
            row = self.inside("tr")
            row.setdefault("cells", []).append(text)
        elif tag in ("th", "td") and self.inside("table", "settings") is not None:
            self.inside("tr").setdefault("cells", []).append(text)
        if tag == "tr" and self.inside("table", "settings") is not None:
            cells = frame.get("cells", [])
            if len(cells) == 2:
                self.settings[cells[0]] = cells[1]


def read_page(text):
    reader = PageReader()
    reader.feed(text)
    reader.close()
    return reader


def outside_references(reader):
    """Every reference to something outside the page: attributes that load or lead
    somewhere other than a fragment or a data: URL, elements that load or run
    something, and url() or @import in style sheets and style attributes."""
    found = []
    for tag, attrs in reader.elements:
        if tag in LOADING:
            found.append(f"<{tag}>")
        for name, value in attrs:
            value = (value or "").strip()
            if name in REFERENCES and not (value.startswith("#") or value.startswith("data:")):
                found.append(f"<{tag} {name}={value!r}>")
            if name == "style" and re.search(r"url\(|@import", value):
                found.append(f"<{tag} style={value!r}>")
            if name.startswith("on"):
                found.append(f"<{tag} {name}>")
    for style in reader.styles:
        if re.search(r"url\(|@import", style):
            found.append("url() or @import in a style sheet")
    return found


DURATION = re.compile(r"^(\d+(?:\.\d+)?) (ns|µs|ms|s)$")
UNITS = {"ns": 1, "µs": 1e3, "ms": 1e6, "s": 1e9}


def nanoseconds(text):
    """A duration as the page writes it ("850 ns", "12.5 µs", "2.05 s") in nanoseconds."""
    match = DURATION.match(text)
    if match is None:
        raise ValueError(f"not a duration: {text!r}")
    return float(match.group(1)) * UNITS[match.group(2)]


WHEN = re.compile(r"^Ran \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC for (\d+(?:\.\d+)? (?:ns|µs|ms|s)) on (\d+) threads?$")
STARTED = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC$")


def indented(text):
    return [("    " + line) if line else "" for line in text.split("\n")]


def outline(reader):
    """The page's text, part by part, with what varies between runs (dates and
    durations) masked, for a golden transcript."""
    when = WHEN.sub(r"Ran <date> for <duration> on \2 thread(s)", reader.when or "")
    lines = [f"title: {reader.title}", f"heading: {reader.heading}", f"when: {when}",
             "counts: " + ", ".join(f"{name} {value}" for name, value in reader.counts.items()),
             f"failures heading: {reader.failures_heading}"]
    for failure in reader.failures:
        lines.append(f"failure: {failure.name} [{failure.verdict}]"
                     f"{' <duration>' if failure.time is not None else ''}{' open' if failure.is_open else ''}")
        if failure.message is not None:
            lines.append("  message:")
            lines.extend(indented(failure.message))
        if failure.output is not None:
            lines.append("  output:")
            lines.extend(indented(failure.output))
        if failure.note is not None:
            lines.append(f"  {failure.note}")
    lines.extend(f"note: {note}" for note in reader.notes)
    for name, value in reader.settings.items():
        lines.append(f"setting {name}: {STARTED.sub('<date>', value)}")
    return "\n".join(lines) + "\n"
