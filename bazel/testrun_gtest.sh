#!/bin/sh
# Runs the `testrun` program (the first argument) with the rest as its arguments;
# used by testrun_gtest_test() in testrun_gtest.bzl.
exec "$@"
