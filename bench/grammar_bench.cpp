// Cost of one parse_command_line call, tree built fresh, on a success, a trailing
// word list and an error.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "cli/parse.h"

namespace {

void parse_words(benchmark::State& state, const std::vector<std::string>& argv) {
  for (auto _ : state) {
    tovra::cli::ParseResult result = tovra::cli::parse_command_line(argv);
    benchmark::DoNotOptimize(result);
  }
}

void BM_parse_send_deferred(benchmark::State& state) {
  parse_words(state, {"tovra", "send", "target", "from", "--deferred"});
}

void BM_parse_live_amend_signoff(benchmark::State& state) {
  parse_words(state, {"tovra", "live", "amend-signoff", "ember", "extra", "work", "done"});
}

void BM_parse_unknown_command(benchmark::State& state) { parse_words(state, {"tovra", "foobar"}); }

BENCHMARK(BM_parse_send_deferred);
BENCHMARK(BM_parse_live_amend_signoff);
BENCHMARK(BM_parse_unknown_command);

}  // namespace

BENCHMARK_MAIN();
