"""testrun_gtest_test: a test that runs a GoogleTest program through the `testrun`
program, so that its tests run on supervised worker processes: a crash, an exit or
a hang fails one test, with its reason, and the others go on. Bazel's sharding
(shard_count), --test_filter (GoogleTest's filter syntax) and the test's JUnit
document (XML_OUTPUT_FILE) are testrun's."""

_TESTRUN = Label("//testrun:testrun_supervisor")
_LAUNCHER = Label("//bazel:testrun_gtest.sh")

def testrun_gtest_test(name, program, args = [], data = [], **kwargs):
    """Runs `testrun <args> -- <program>` as the test `name`.

    Args:
      name: the test's name.
      program: the GoogleTest program, a cc_binary (testonly = True) or a cc_test
        (tags = ["manual"], so that it does not also run on its own).
      args: testrun's arguments before the program (e.g. ["--test-threads", "2"]).
      data: more files the tests read.
      **kwargs: the test's other attributes (size, shard_count, tags, env, ...).
    """
    native.sh_test(
        name = name,
        srcs = [_LAUNCHER],
        args = ["$(rootpath %s)" % _TESTRUN] + args + ["--", "$(rootpath %s)" % program],
        data = [_TESTRUN, program] + data,
        **kwargs
    )
