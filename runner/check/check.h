#pragma once
// The check vocabulary that tests use to fail. A failed check writes the failure
// report to the test's captured output and then raises a TestFailure, which ends
// the test at once; the runner catches it and records the test as failed.

#include <concepts>
#include <cstdint>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "runner/core/source_position.h"

namespace testrun {

// The failure raised by a check. Deliberately not a std::exception, so that a
// test's own `catch (const std::exception&)` does not swallow it.
struct TestFailure {
  std::string message;
  SourcePosition position;
};

// Writes the failure report for `message` at `position` to the current thread's
// error stream, then raises TestFailure.
[[noreturn]] void fail_at(std::string message, SourcePosition position);

[[noreturn]] inline void fail(std::string message, SourcePosition where = SourcePosition::current()) {
  fail_at(std::move(message), where);
}

// Fails with "assertion failed: <condition_text>" unless `condition` holds.
inline void check(bool condition, std::string_view condition_text,
                  SourcePosition where = SourcePosition::current()) {
  if (!condition) fail_at("assertion failed: " + std::string(condition_text), where);
}

// Text between double quotes with backslash escapes, as failure messages show texts.
std::string quoted(std::string_view text);

// describe(value): the diagnostic text of a value in failure messages.
inline std::string describe(std::string_view text) { return testrun::quoted(text); }
inline std::string describe(const std::string& text) { return testrun::quoted(text); }
inline std::string describe(const char* text) { return testrun::quoted(text); }
inline std::string describe(bool value) { return value ? "true" : "false"; }
inline std::string describe(char c) { return testrun::quoted(std::string_view(&c, 1)); }
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) std::string describe(T value) {
  return std::to_string(value);
}
template <class T>
std::string describe(const std::optional<T>& value);
template <class T>
std::string describe(const std::vector<T>& values);
template <class T>
requires requires(std::ostream& out, const T& v) {
  out << v;
} &&(!std::integral<T>)&&(!std::convertible_to<T, std::string_view>)std::string describe(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}
template <class T>
std::string describe(const std::optional<T>& value) {
  return value ? "Some(" + describe(*value) + ")" : std::string("None");
}
template <class T>
std::string describe(const std::vector<T>& values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) text += ", ";
    text += describe(values[i]);
  }
  return text + "]";
}

// The three-line message of a failed equality check.
std::string equality_message(std::string_view left, std::string_view right);

// Fails with the equality message unless left == right.
template <class L, class R>
void check_eq(const L& left, const R& right, SourcePosition where = SourcePosition::current()) {
  if (!(left == right)) fail_at(equality_message(describe(left), describe(right)), where);
}

// The name of the calling thread as failure reports show it: the test's name on a
// test thread, "main" on the thread that started the program.
std::string_view current_thread_name();

}  // namespace testrun
