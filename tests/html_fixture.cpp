// Tests whose names and output are hostile to a page: markup, "]]>", control
// characters, bytes that are not UTF-8, and an output of several megabytes. The
// end-to-end tests of the run's HTML page check that all of it shows as text and that
// the page stays small.
#include <iostream>
#include <string>

#include "testrun/check/check.h"
#include "testrun/core/descriptor.h"
#include "testrun/run/entry.h"

namespace {

void writes_markup() {
  std::cout << "<img src=x onerror=alert(1)>]]></pre></details>\x1b[31mred\x1b[0m \xff\xfe" << '\0'
            << "end\n";
  testrun::fail("</script><script>alert(2)</script>");
}

void fails_with_bad_bytes() { testrun::fail("message \xff with <b>tags</b> & \"quotes\""); }

// 65536 lines of 64 bytes: 4 MiB.
void floods_its_output() {
  const std::string line(63, '=');
  for (int i = 0; i < 65536; ++i) std::cout << line << '\n';
  testrun::fail("flooded");
}

void passes() {}

const testrun::TestDescriptor registry[] = {
    testrun::test_case("</summary><script>alert(0)</script>", writes_markup),
    testrun::test_case("bad \xff name", fails_with_bad_bytes),
    testrun::test_case("floods_its_output", floods_its_output),
    testrun::test_case("passes", passes),
};

}  // namespace

int main() { testrun::run_registry(registry); }
