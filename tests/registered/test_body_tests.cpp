// Tests of the forms a test body takes: functions stay function pointers, callable
// objects are referred to and called where they are.
#include <string>
#include <utility>
#include <variant>

#include "testrun/table.h"

namespace {

// Checks how `test_body` and `test_case` hold the body they are given, by looking at which variant
// alternative the result is in. For callable objects it also calls the body through the `target`
// and `invoke` pair stored in the descriptor. Static assertions settle at compile time which
// temporaries are accepted. The callables under test are named locals declared before their
// descriptors, because a descriptor points at the object. The last test applies merged options to
// a fresh descriptor and compares a one-line rendering of it.
void plain_body() {}
testrun::TestResult result_body() { return testrun::TestResult::failure("from result_body"); }
testrun::TestResult bench_body(testrun::Bencher&) { return testrun::TestResult::success(); }

// A callable with state: each call counts, through the object it was given.
struct Counting {
  // A pointer lets the const call operator count, and leaves the count readable in the test that
  // owns it.
  int* calls;
  void operator()() const { ++*calls; }
};

struct Failing {
  std::string text;
  testrun::TestResult operator()() const { return testrun::TestResult::failure(text); }
};

// Whether test_case accepts a temporary `Body`: a callable object with state would
// be gone before the run, so only what converts to a function pointer is taken.
template <class Body>
concept registers_a_temporary = requires(Body body) {
  // The move makes the argument an rvalue, as a temporary would be. The call is checked for
  // compiling and is not evaluated.
  testrun::test_case("t", std::move(body));
};
static_assert(registers_a_temporary<void (*)()>);
static_assert(registers_a_temporary<decltype([] {})>);
static_assert(!registers_a_temporary<Counting>);
// One capture is enough to lose the conversion to a function pointer, though the call takes and
// returns the same as the accepted lambda above.
static_assert(!registers_a_temporary<decltype([n = 1] { (void)n; })>);

}  // namespace

TESTRUN_TEST(functions_and_stateless_lambdas_stay_function_pointers) {
  using testrun::detail::test_body;
  // `std::get` throws when another alternative is held, so this line checks both the chosen
  // alternative and the address in it.
  testrun::check(std::get<testrun::PlainTestFunction>(test_body(plain_body)) == &plain_body,
                 "plain function");
  testrun::check(std::get<testrun::PlainTestFunction>(test_body(&plain_body)) == &plain_body,
                 "pointer to a plain function");
  testrun::check(std::get<testrun::TestFunction>(test_body(result_body)) == &result_body, "result function");
  testrun::check(std::get<testrun::BenchFunction>(test_body(bench_body)) == &bench_body, "bench function");
  const auto lambda = [] {};
  // The pointer a lambda converts to has no name to compare with, so the alternative alone is
  // checked.
  testrun::check(std::holds_alternative<testrun::PlainTestFunction>(test_body(lambda)), "stateless lambda");
  const auto result_lambda = [] { return testrun::TestResult::success(); };
  testrun::check(std::holds_alternative<testrun::TestFunction>(test_body(result_lambda)),
                 "stateless lambda returning a result");
}

TESTRUN_TEST(a_callable_object_is_called_where_it_is) {
  int calls = 0;
  const Counting counting{&calls};
  const testrun::TestDescriptor d = testrun::test_case("counts", counting);
  // The lines below dereference this pointer, so the null check has to come first.
  const auto* callable = std::get_if<testrun::CallableTest>(&d.test_fn);
  testrun::check(callable != nullptr, "a callable object is held as a CallableTest");
  // Equal addresses show that the descriptor refers to the caller's object and holds no copy.
  testrun::check(callable->target == &counting, "callable->target == &counting");
  testrun::check(callable->invoke(callable->target).passed(), "a void body passes by returning");
  testrun::check(callable->invoke(callable->target).passed(), "called again");
  // Two calls through `invoke` took the caller's own counter from 0 to 2.
  testrun::check_eq(calls, 2);
}

TESTRUN_TEST(a_capturing_lambda_is_a_test_body) {
  std::string seen;
  const auto records = [&seen] { seen += "called"; };
  const testrun::TestDescriptor d = testrun::test_case("records", records);
  const auto& callable = std::get<testrun::CallableTest>(d.test_fn);
  testrun::check(callable.invoke(callable.target).passed(), "passes");
  testrun::check_eq(seen, std::string("called"));
}

TESTRUN_TEST(a_callable_returning_a_result_fails_with_its_text) {
  const Failing failing{"the text"};
  const testrun::TestDescriptor d = testrun::test_case("fails", failing);
  const auto& callable = std::get<testrun::CallableTest>(d.test_fn);
  const testrun::TestResult result = callable.invoke(callable.target);
  testrun::check(!result.passed(), "!result.passed()");
  testrun::check_eq(result.failure_text(), std::string("the text"));
}

TESTRUN_TEST(test_options_merge_in_order) {
  struct Case {
    testrun::TestOptions options;
    std::string expected;
  };
  // "<ignore>|<message>|<expected failure>|<kind>"
  const auto shown = [](const testrun::TestOptions& options) {
    // A new descriptor each time, so the text shows the defaults plus the options of one row.
    testrun::TestDescriptor d;
    options.apply_to(d);
    std::string text = d.ignore ? "ignored" : "run";
    text += '|';
    // The quotes tell an empty reason from none: `ignore("")` gives `""`, while a plain `ignore`
    // gives `none`.
    if (d.ignore_message) {
      text += '"';
      text += *d.ignore_message;
      text += '"';
    } else {
      text += "none";
    }
    if (std::holds_alternative<testrun::ExpectNoFailure>(d.expected_failure)) text += "|passes";
    if (std::holds_alternative<testrun::ExpectAnyFailure>(d.expected_failure)) text += "|fails";
    if (const auto* c = std::get_if<testrun::ExpectFailureContaining>(&d.expected_failure)) {
      text += "|fails with \"";
      text += c->text;
      text += '"';
    }
    text += "|kind " + std::to_string(static_cast<int>(d.test_kind));
    // Shown when set, even to zero, so `retries(0)` differs from giving no such option.
    if (d.retries) text += "|retries " + std::to_string(*d.retries);
    return text;
  };
  using testrun::TestKind;
  using testrun::TestOptions;
  // A later option replaces an earlier one of its kind as a whole: `expect_failure("x")` followed
  // by `expect_failure` ends as `fails`, with the text gone, and `ignore("a")` followed by
  // `ignore` loses its reason. Options of different kinds do not disturb each other.
  const Case cases[] = {
      {TestOptions::of({}), "run|none|passes|kind 0"},
      {TestOptions::of({testrun::ignore}), "ignored|none|passes|kind 0"},
      {TestOptions::of({testrun::ignore("slow")}), "ignored|\"slow\"|passes|kind 0"},
      {TestOptions::of({testrun::ignore(""), TestKind::Doc}), "ignored|\"\"|passes|kind 2"},
      {TestOptions::of({testrun::expect_failure}), "run|none|fails|kind 0"},
      {TestOptions::of({testrun::expect_failure("x")}), "run|none|fails with \"x\"|kind 0"},
      {TestOptions::of({testrun::expect_failure("x"), testrun::expect_failure}), "run|none|fails|kind 0"},
      {TestOptions::of({TestKind::Integration, testrun::ignore("a"), testrun::ignore}),
       "ignored|none|passes|kind 1"},
      {TestOptions::of({testrun::retries(3)}), "run|none|passes|kind 0|retries 3"},
      {TestOptions::of({testrun::retries(3), testrun::retries(0)}), "run|none|passes|kind 0|retries 0"},
      {TestOptions::of({testrun::retries(2), testrun::expect_failure, TestKind::Doc}),
       "run|none|fails|kind 2|retries 2"},
  };
  for (const Case& c : cases) testrun::check_eq(shown(c.options), c.expected);
}
