// TEMPORARY sequential entry, replaced by the real run loop.
#include "runner/run/entry.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "runner/check/check.h"
#include "runner/check/failure_report.h"

namespace testrun {

void run_registry(std::span<const TestDescriptor> registry) {
  std::size_t passed = 0, failed = 0;
  std::cout << "\nrunning " << registry.size() << " tests\n";
  for (const TestDescriptor& d : registry) {
    set_current_thread_name(d.name);
    std::string failure;
    try {
      if (auto* plain = std::get_if<PlainTestFunction>(&d.test_fn)) {
        (*plain)();
      } else if (auto* fn = std::get_if<TestFunction>(&d.test_fn)) {
        TestResult r = (*fn)();
        if (!r.passed()) failure = r.failure_text();
      }
    } catch (const TestFailure& f) {
      failure = f.message;
    } catch (const std::exception& e) {
      failure = e.what();
    }
    std::cout << "test " << d.name << " ... " << (failure.empty() ? "ok" : "FAILED") << "\n";
    (failure.empty() ? passed : failed)++;
  }
  std::cout << "\ntest result: " << (failed ? "FAILED" : "ok") << ". " << passed << " passed; "
            << failed << " failed\n\n";
  std::cout.flush();
  if (failed) std::exit(101);
}

}  // namespace testrun
