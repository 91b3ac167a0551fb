#pragma once
// IWYU pragma: private, include "testrun/testrun.h"
// Checks on exceptions: that a callable throws an exception of a given type
// (optionally with a text its what() contains), or that it throws none. A failed
// check inside the callable is not taken for an exception: it fails the test as
// usual.

#include "testrun/check/failure.h"
#include "testrun/check/type_name.h"
#include "testrun/core/source_position.h"
#include "testrun/core/text_view.h"

namespace testrun {
namespace detail {

// "expected an exception of type `<expected>`, but none was thrown".
[[noreturn]] void fail_nothing_thrown(TextView expected, SourcePosition where);
// Inside a handler: names the exception in flight ("..., but `<type>` was thrown:
// <what()>"); a TestFailure in flight is raised again unchanged.
[[noreturn]] void fail_other_thrown(TextView expected, SourcePosition where);
// Fails unless `what` contains `text`.
void check_what_contains(TextView type, const char* what, TextView text, SourcePosition where);
// Inside a handler: "expected no exception, but `<type>` was thrown: <what()>"; a
// TestFailure in flight is raised again unchanged.
[[noreturn]] void fail_thrown(SourcePosition where);

// The same failures for the soft counterparts: recorded, and the test goes on.
void expect_nothing_thrown(TextView expected, SourcePosition where);
void expect_other_thrown(TextView expected, SourcePosition where);
void expect_what_contains(TextView type, const char* what, TextView text, SourcePosition where);
void expect_thrown(SourcePosition where);

}  // namespace detail

// Fails unless calling `body` throws an Exception (or a type derived from it).
template <class Exception, class Body>
void check_throws(Body&& body, SourcePosition where = SourcePosition::current()) {
  try {
    static_cast<Body&&>(body)();
  } catch (const Exception&) {
    return;
  } catch (...) {
    detail::fail_other_thrown(detail::type_name<Exception>(), where);
  }
  detail::fail_nothing_thrown(detail::type_name<Exception>(), where);
}

// Fails unless calling `body` throws an Exception whose what() contains `text`.
template <class Exception, class Body>
void check_throws(Body&& body, TextView text, SourcePosition where = SourcePosition::current()) {
  try {
    static_cast<Body&&>(body)();
  } catch (const Exception& error) {
    detail::check_what_contains(detail::type_name<Exception>(), error.what(), text, where);
    return;
  } catch (...) {
    detail::fail_other_thrown(detail::type_name<Exception>(), where);
  }
  detail::fail_nothing_thrown(detail::type_name<Exception>(), where);
}

// Fails if calling `body` throws anything.
template <class Body>
void check_nothrow(Body&& body, SourcePosition where = SourcePosition::current()) {
  try {
    static_cast<Body&&>(body)();
  } catch (...) {
    detail::fail_thrown(where);
  }
}

}  // namespace testrun

namespace testrun {

// The soft counterparts of check_throws and check_nothrow: the same messages, and
// the test goes on. A failed check inside the callable still ends the test.
template <class Exception, class Body>
void expect_throws(Body&& body, SourcePosition where = SourcePosition::current()) {
  try {
    static_cast<Body&&>(body)();
  } catch (const Exception&) {
    return;
  } catch (...) {
    detail::expect_other_thrown(detail::type_name<Exception>(), where);
    return;
  }
  detail::expect_nothing_thrown(detail::type_name<Exception>(), where);
}

template <class Exception, class Body>
void expect_throws(Body&& body, TextView text, SourcePosition where = SourcePosition::current()) {
  try {
    static_cast<Body&&>(body)();
  } catch (const Exception& error) {
    detail::expect_what_contains(detail::type_name<Exception>(), error.what(), text, where);
    return;
  } catch (...) {
    detail::expect_other_thrown(detail::type_name<Exception>(), where);
    return;
  }
  detail::expect_nothing_thrown(detail::type_name<Exception>(), where);
}

template <class Body>
void expect_nothrow(Body&& body, SourcePosition where = SourcePosition::current()) {
  try {
    static_cast<Body&&>(body)();
  } catch (...) {
    detail::expect_thrown(where);
  }
}

}  // namespace testrun
