"""Compiler options of every C++ target of the project under Bazel."""

TOVRA_COPTS = [
    "-std=c++20",
    "-Wall",
    "-Wextra",
    "-Wpedantic",
]
