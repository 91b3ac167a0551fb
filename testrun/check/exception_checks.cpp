/*
 * Words the failures of the exception checks and passes them on. Each fail_ function and its
 * expect_ counterpart share one message builder; the first hands the text to fail_at, the second
 * to expectation_failed. The builders that name a thrown exception read it from the runtime rather
 * than from a parameter, so they must run inside a catch handler.
 */
#include "testrun/check/exception_checks.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include "testrun/check/describe.h"
#include "testrun/check/test_failure.h"

namespace testrun::detail {
namespace {

std::string type_of_exception_in_flight() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) return "<unknown>";
  int status = 0;
  // __cxa_demangle returns a malloc'ed buffer, hence std::free as the deleter. If demangling
  // fails, the raw name is used, such as St13runtime_error for std::runtime_error.
  const std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(type->name());
}

// "`<type>` was thrown", followed by ": <what()>" for a std::exception. Raises a
// TestFailure in flight again: it is a failed check, not the exception examined.
std::string exception_in_flight() {
  // Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) on "`" + string.
  std::string text = "`";
  text += type_of_exception_in_flight();
  text += "` was thrown";
  try {
    // Raises the handled exception again just to sort it by type. With no exception being handled,
    // this would call std::terminate.
    throw;
  } catch (const TestFailure&) {
    // Leaves before a message exists, so the caller's fail_at or expectation_failed is not reached
    // and the failure is not reported a second time.
    throw;
  } catch (const std::exception& error) {
    text += ": ";
    text += quoted(error.what());
  } catch (...) {
  }
  // An exception of another type is shown by its type alone: throw 42 gives "`int` was thrown".
  return text;
}

std::string nothing_thrown_message(TextView expected) {
  return "expected an exception of type `" + std::string(expected) + "`, but none was thrown";
}

std::string other_thrown_message(TextView expected) {
  return "expected an exception of type `" + std::string(expected) + "`, but " + exception_in_flight();
}

// Empty when `what` contains `text`.
std::string what_lacks_message(TextView type, const char* what, TextView text) {
  // A null what() is treated as an empty message, because a string_view must not be built from a
  // null pointer.
  const std::string_view message = what == nullptr ? std::string_view() : std::string_view(what);
  // An empty text is found at position 0 of any message, so it always passes.
  if (message.find(std::string_view(text.data(), text.size())) != std::string_view::npos) return {};
  return "exception message did not contain expected string\n     exception type: `" + std::string(type) +
         "`\n             what(): " + quoted(message) + "\n expected substring: " + quoted(text);
}

std::string thrown_message() { return "expected no exception, but " + exception_in_flight(); }

}  // namespace

void fail_nothing_thrown(TextView expected, SourcePosition where) {
  fail_at(nothing_thrown_message(expected), where);
}

void fail_other_thrown(TextView expected, SourcePosition where) {
  fail_at(other_thrown_message(expected), where);
}

void check_what_contains(TextView type, const char* what, TextView text, SourcePosition where) {
  std::string message = what_lacks_message(type, what, text);
  if (!message.empty()) fail_at(std::move(message), where);
}

void fail_thrown(SourcePosition where) { fail_at(thrown_message(), where); }

void expect_nothing_thrown(TextView expected, SourcePosition where) {
  expectation_failed(nothing_thrown_message(expected), where);
}

void expect_other_thrown(TextView expected, SourcePosition where) {
  // The message is built first, so a TestFailure in flight escapes from here even though this is
  // the soft variant.
  expectation_failed(other_thrown_message(expected), where);
}

void expect_what_contains(TextView type, const char* what, TextView text, SourcePosition where) {
  std::string message = what_lacks_message(type, what, text);
  if (!message.empty()) expectation_failed(std::move(message), where);
}

void expect_thrown(SourcePosition where) { expectation_failed(thrown_message(), where); }

}  // namespace testrun::detail
