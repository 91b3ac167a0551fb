"""tovra-parse run as a user would: the parsed record on stdout, help and version on
stdout when asked for, help on stderr when nothing was given, and parse errors on
stderr with status 2. Output is compared byte for byte."""

import os
import subprocess
import sys
from pathlib import Path

PROGRAM = Path(os.environ["TOVRA_BUILD_DIR"]) / "tovra-parse"
MORE = b"\n\nFor more information, try '--help'.\n"

ROOT_HELP = b"""Dudoriv tovra messaging for Claude Code

Usage: tovra [COMMAND]

Commands:
  setup                 Register a perch (listener inbox)
  poll                  Poll for incoming messages
  send                  Send a message to a target perch (fire-and-forget)
  ring                  Send a message and wait for reply (alias: ask)
  list                  List active perches
  whoami                Identify which active perch belongs to this session
  stop                  Stop a perch or all perches
  cleanup-session       Clean up a session
  gsd-setup             Set up GSD workflow
  reboot                Reboot an agent
  session-resume        Resume a session
  plugin-session-start  Plugin SessionStart hook handler (env var injection + session-resume)
  live                  Live agent subcommands
  new-alarm             Schedule a one-shot timed reminder (formerly the live-scoped timed-pulse
                        subcommand; relocated under $TOVRA because the Self listener owns firing.
                        See Phase 18.7)
  list-working          List active working perches
  doctor                Run diagnostic checks on tovra/vrk health
  help                  Print this message or the help of the given subcommand(s)

Options:
  -h, --help     Print help
  -V, --version  Print version
"""

LIVE_HELP = b"""Live agent subcommands

Usage: tovra live <COMMAND>

Commands:
  start            Start a live agent
  stop             Stop a live agent or all live agents
  list             List live agents
  commune          Send a communal update (reads message body from stdin)
  pulse-wait       Wait for a pulse
  list-psyches     List psyche processes
  context-save     Save context for a live agent
  psyche-download  Download psyche state
  clear-psyche     Clear psyche state
  revive           Revive a live agent
  boot-spine       Start the Spine supervisor
  signoff          Graceful signoff with INIT_SIGNOFF
  amend-signoff    Amend Psyche context after signoff with additional notes
  help             Print this message or the help of the given subcommand(s)

Options:
  -h, --help  Print help
"""

START_HELP = b"""Start a live agent

Usage: tovra live start [OPTIONS] <ID>

Arguments:
  <ID>

Options:
      --period <PERIOD>
  -h, --help             Print help
"""

# (arguments, expected stdout, expected stderr, expected status)
CASES = [
    (["send", "target", "from", "--deferred"],
     b'Send { target: "target", from: Some("from"), reply_to: None, deferred: true }\n', b"", 0),
    (["deliver", "target", "--reply-to", "me"],
     b'Send { target: "target", from: None, reply_to: Some("me"), deferred: false }\n', b"", 0),
    (["live", "amend-signoff", "ember", "extra", "--all", "done"],
     b'Live { command: AmendSignoff { self_id: "ember", message: ["extra", "--all", "done"] } }\n', b"", 0),
    (["poll", "myid", "--timeout=+007"],
     b'Poll { id: "myid", mode: "listen", setup: false, live: false, psyche: false, timeout: 7, '
     b'session_id: None, pulse_interval: None }\n', b"", 0),
    ([b"new-alarm", b"s", b"t", b"--message-file", b"a\xffb", b"say \"hi\""],
     b'NewAlarm { self_id: "s", time_spec: "t", message_file: Some("a\\xffb"), message: ["say \\"hi\\""] }\n',
     b"", 0),
    (["--version"], b"tovra 1.9.3\n", b"", 0),
    (["--help"], ROOT_HELP, b"", 0),
    (["help", "live", "start"], START_HELP, b"", 0),
    (["live", "start", "-h"], START_HELP, b"", 0),
    ([], b"", ROOT_HELP, 2),
    (["live"], b"", LIVE_HELP, 2),
    (["foobar"], b"", b"error: unrecognized subcommand 'foobar'\n\nUsage: tovra [COMMAND]" + MORE, 2),
    (["live", "pulse-wait", "18446744073709551616"], b"",
     b"error: invalid value '18446744073709551616' for '<SECONDS>': number too large to fit in target type\n\n"
     b"Usage: tovra live pulse-wait <SECONDS>" + MORE, 2),
    (["setup"], b"",
     b"error: the following required arguments were not provided:\n  <ID>\n\nUsage: tovra setup <ID> [MODE]" + MORE, 2),
    ([b"send", b"\xff"], b"",
     b"error: invalid UTF-8 was detected in one or more arguments\n\n"
     b"Usage: tovra send [OPTIONS] <TARGET> [FROM]" + MORE, 2),
    ([b"\xffx"], b"",
     b"error: unrecognized subcommand '\xef\xbf\xbdx'\n\nUsage: tovra [COMMAND]" + MORE, 2),
]


def main():
    failures = 0
    for args, out, err, status in CASES:
        result = subprocess.run([str(PROGRAM), *args], capture_output=True, timeout=30)
        actual = (result.stdout, result.stderr, result.returncode)
        if actual != (out, err, status):
            failures += 1
            print(f"FAIL tovra-parse {args!r}\n  expected {(out, err, status)!r}\n  actual   {actual!r}")
    print(f"{len(CASES) - failures} of {len(CASES)} cases passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
