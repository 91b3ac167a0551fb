#pragma once
// IWYU pragma: private
// A thread's end in the middle of a test: pthread_exit, or a cancellation.
//
// glibc ends a thread by an unwinding that carries no exception object and must not
// be stopped: the one handler that can see it, `catch (const abi::__forced_unwind&)`,
// has to rethrow it, and binds a null reference, so the functions that hold such a
// handler are exempt from the undefined-behaviour sanitizer's null check (and never
// inlined into a function that is not).

#include <string_view>

#define TESTRUN_CATCHES_THREAD_END __attribute__((no_sanitize("null"), noinline))

namespace testrun {

// The failure of a test that ended its own thread.
inline constexpr std::string_view thread_ended_message =
    "the test ended its thread (pthread_exit or a cancellation) instead of returning";

// The failure of a test whose testrun::thread ended itself so.
inline constexpr std::string_view owned_thread_ended_message =
    "a testrun::thread that the test started ended itself (pthread_exit or a cancellation)";

// Raised again by the join of a testrun::thread that ended itself so; the test
// fails with owned_thread_ended_message.
struct OwnedThreadEnded {};

// Why the process ends when a test or benchmark running on one of the runner's own
// threads ends that thread, which the run cannot go on without.
inline constexpr std::string_view runner_thread_ended_reason =
    "the test ended the runner's thread (pthread_exit or a cancellation)";

}  // namespace testrun
