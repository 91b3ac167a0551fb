"""End-to-end tests of the suite program build/cli_parse: its default run,
listing, filters, order and report formats, as a user runs them."""

import json
import tempfile
from pathlib import Path

from e2e_support import Checker, mask, run, sort_result_lines

GATE = {"TESTRUN_UNSTABLE": "1"}

# (case, arguments, environment, whether result lines come in completion order)
CASES = [
    ("cli_parse_default", [], {}, True),
    ("cli_parse_one_thread", ["--test-threads", "1"], {}, False),
    ("cli_parse_terse", ["-q"], {}, False),
    ("cli_parse_list", ["--list"], {}, False),
    ("cli_parse_filter_live", ["parse_live"], {}, True),
    ("cli_parse_filter_alias", ["alias", "--test-threads", "1"], {}, False),
    ("cli_parse_filter_send", ["parse_send", "--test-threads", "1"], {}, False),
    ("cli_parse_filter_send_exact", ["parse_send", "--exact"], {}, False),
    ("cli_parse_exact_partial", ["--exact", "parse_sen"], {}, False),
    ("cli_parse_skip", ["parse_live", "--skip", "parse_live_st", "--test-threads", "1"], {}, False),
    ("cli_parse_shuffle_seed", ["-Z", "unstable-options", "--shuffle-seed", "12345", "--test-threads", "1"],
     GATE, False),
    ("cli_parse_fail_fast", ["-Z", "unstable-options", "--fail-fast", "reject", "--test-threads", "1"],
     GATE, False),
    ("cli_parse_junit", ["-Z", "unstable-options", "--format", "junit", "--test-threads", "1"], GATE, False),
    ("cli_parse_json_list", ["-Z", "unstable-options", "--format", "json", "--list", "parse_setup"],
     GATE, False),
]


def main():
    checker = Checker()
    for case, args, env, completion_order in CASES:
        status, out, err = run("cli_parse", args, env)
        if completion_order:
            out = sort_result_lines(out)
        checker.expect_golden(case, " ".join(["cli_parse", *args]), status, out, err)

    # Many threads: every test is started in registry order and reported once.
    status, out, _ = run("cli_parse", ["-Z", "unstable-options", "--format", "json", "--test-threads", "8"], GATE)
    events = [json.loads(line) for line in out.decode().splitlines()]
    started = [e["name"] for e in events if e.get("event") == "started" and e["type"] == "test"]
    finished = [e["name"] for e in events if e["type"] == "test" and e.get("event") == "ok"]
    checker.expect("many_threads", status == 0 and started == sorted(started) and len(started) == 43
                   and sorted(finished) == started, f"status {status}")

    # The union of two filters, each test once.
    status, out, _ = run("cli_parse", ["--list", "parse_live_st", "parse_live_start"])
    checker.expect("union_of_filters", out.decode().splitlines()[:5] == [
        "parse_live_start: test", "parse_live_start_period: test", "parse_live_stop: test",
        "parse_live_stop_all: test", ""], repr(out))

    # Shuffled twice with one seed: one order.
    orders = [mask(run("cli_parse", ["-Z", "unstable-options", "--shuffle-seed", "9", "--test-threads", "1"],
                       GATE)[1]) for _ in range(2)]
    checker.expect("shuffle_repeatable", orders[0] == orders[1], "one seed gave two orders")

    with tempfile.TemporaryDirectory() as folder:
        log = Path(folder) / "suite.log"
        status, out, err = run("cli_parse", ["--logfile", str(log), "--test-threads", "1", "parse_live_start"])
        checker.expect_golden("cli_parse_logfile", "cli_parse --logfile <log> --test-threads 1 parse_live_start",
                              status, out + b"\n--- log file\n" + log.read_bytes(), err)
    checker.finish()


if __name__ == "__main__":
    main()
