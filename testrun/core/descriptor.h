#pragma once
// IWYU pragma: private, include "testrun/table.h"
// TestDescriptor: the runner's record of one registered test or benchmark.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "testrun/core/source_position.h"
#include "testrun/core/test_kind.h"

namespace testrun {

class Bencher;

// How a test's outcome is judged.
struct ExpectNoFailure {};
struct ExpectAnyFailure {};
struct ExpectFailureContaining {
  std::string_view text;  // the failure message must contain this text
};
using ExpectedFailure = std::variant<ExpectNoFailure, ExpectAnyFailure, ExpectFailureContaining>;

// What a test function returns: success, or a failure text.
class [[nodiscard]] TestResult {
 public:
  static TestResult success() { return TestResult(); }
  static TestResult failure(std::string text) { return TestResult(std::move(text)); }

  bool passed() const { return !failure_.has_value(); }
  const std::string& failure_text() const { return *failure_; }

 private:
  TestResult() = default;
  explicit TestResult(std::string text) : failure_(std::move(text)) {}
  std::optional<std::string> failure_;
};

// A test body that may also fail by returning a failure text.
using TestFunction = TestResult (*)();
// A benchmark routine; it measures through the Bencher it is given.
using BenchFunction = TestResult (*)(Bencher&);

// A test body that is a callable object: `invoke` calls the object at `target`, which
// lives at least as long as the run (see test_case below).
struct CallableTest {
  TestResult (*invoke)(const void* target) = nullptr;
  const void* target = nullptr;
};

using TestFn = std::variant<PlainTestFunction, TestFunction, BenchFunction, CallableTest>;

// Whether reports fill a name with spaces on the right to the benchmark-name width.
enum class NamePadding { None, PadOnRight };

struct TestDescriptor {
  std::string_view name;  // unique within a registry; must outlive the run
  bool ignore = false;
  std::optional<std::string_view> ignore_message;
  std::string_view source_path;
  std::size_t start_line = 0;  // position of the first character of the name, from 1
  std::size_t start_col = 0;
  std::size_t end_line = 0;  // position just after the last character of the name
  std::size_t end_col = 0;
  ExpectedFailure expected_failure = ExpectNoFailure{};
  TestKind test_kind = TestKind::Unclassified;
  bool expects_build_failure = false;  // shown as the mode tag "compile fail"
  bool build_only = false;             // shown as the mode tag "compile"
  // With a group: how many of its tests may run at once (where a group's tests give
  // different numbers, the smallest holds); in the padding after the flags.
  std::uint16_t group_at_once = 0;
  TestFn test_fn = PlainTestFunction{nullptr};
  NamePadding name_padding = NamePadding::None;  // set by the runner for benchmarks
  // How many more times the test runs after a failed try, over the run's setting
  // (small, so that it takes the room after name_padding: the record stays as large).
  std::optional<std::uint16_t> retries;
  unsigned timeout_ms = 0;  // the test's own hard time-out in milliseconds; 0: the run's
  std::string_view group;   // tests of one group run at most group_at_once at a time; empty: none

  bool is_benchmark() const { return std::holds_alternative<BenchFunction>(test_fn); }
};

namespace detail {

// Calls the callable object at `target` as a test body.
template <class Callable>
TestResult invoke_callable(const void* target) {
  const Callable& callable = *static_cast<const Callable*>(target);
  if constexpr (std::is_same_v<decltype(callable()), TestResult>) {
    return callable();
  } else {
    callable();
    return TestResult::success();
  }
}

// The runner's form of a test body: a function stays a function pointer; a callable
// object (a capturing lambda, say) is referred to, not copied, so it must outlive the run.
template <class Body>
TestFn test_body(const Body& body) {
  if constexpr (std::is_convertible_v<const Body&, PlainTestFunction>) {
    return PlainTestFunction{body};
  } else if constexpr (std::is_convertible_v<const Body&, TestFunction>) {
    return TestFunction{body};
  } else if constexpr (std::is_convertible_v<const Body&, BenchFunction>) {
    return BenchFunction{body};
  } else {
    return CallableTest{&invoke_callable<Body>, &body};
  }
}

// A descriptor named `name`, whose name stands at `where` in the source and spans
// `width` characters there.
inline TestDescriptor descriptor_at(std::string_view name, SourcePosition where, std::size_t width) {
  TestDescriptor d;
  d.name = name;
  d.source_path = where.file;
  d.start_line = where.line;
  d.start_col = where.column;
  d.end_line = where.line;
  d.end_col = where.column + width;
  return d;
}

}  // namespace detail

// A descriptor for a test written in this program's source, positioned at the call site.
// `body` is a function, a lambda without captures, or a callable object that outlives
// the run; a temporary callable object with state is refused.
template <class Body>
TestDescriptor test_case(std::string_view name, const Body& body,
                         SourcePosition where = SourcePosition::current()) {
  TestDescriptor d = detail::descriptor_at(name, where, name.size());
  d.test_kind = TestKind::Unit;
  d.test_fn = detail::test_body(body);
  return d;
}

template <class Body>
requires(!std::is_lvalue_reference_v<Body> && !std::is_convertible_v<Body, PlainTestFunction> &&
         !std::is_convertible_v<Body, TestFunction> &&
         !std::is_convertible_v<Body, BenchFunction>) TestDescriptor
    test_case(std::string_view name, Body&& body, SourcePosition where = SourcePosition::current())
= delete;

}  // namespace testrun
