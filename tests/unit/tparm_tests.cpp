// Tests of the expansion of parameterised capability strings. Most cases compare
// with what the system's tput expands from an entry compiled by tic; the rest pin
// down the results chosen for malformed strings and for the bounds.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/run/entry.h"
#include "testrun/terminal/terminfo_reader.h"
#include "testrun/terminal/terminfo_search.h"
#include "testrun/terminal/tparm.h"
#include "tests/unit/support/terminfo_tools.h"

namespace {

using testrun::check;
using testrun::check_eq;
using testrun::expand_parameterised;
using testrun::TparmError;
using testrun::TparmParam;
using testrun::TparmResult;
using testrun::TparmStaticVariables;
using Params = std::vector<TparmParam>;

// Written as a subtraction because 2147483648 does not fit a 32-bit int, so negating that literal
// would not stay within the type.
constexpr std::int32_t int_min = -2147483647 - 1;

// The expansion, or "error: <message>".
std::string shown(const TparmResult& result) {
  // Errors and expansions are turned into one kind of text, so a single string comparison covers
  // both and a failure shows the message.
  if (const auto* error = std::get_if<TparmError>(&result)) return "error: " + error->message;
  return std::get<std::string>(result);
}

// No static variables are passed in, so each call starts with all of them at zero.
std::string expanded(std::string_view capability, const Params& params) {
  return shown(expand_parameterised(capability, params));
}

bool is_error(const TparmResult& result) { return std::holds_alternative<TparmError>(result); }

// The same text serves as the argument given to tput and as the label in failure messages.
std::string param_text(const TparmParam& param) {
  if (const auto* number = std::get_if<std::int32_t>(&param)) return std::to_string(*number);
  return std::get<std::string>(param);
}

// One capability with the parameter lists it is expanded with. Its position in the table becomes
// its name in the compiled entry, so the first case is T0.
struct OracleCase {
  std::string_view label;
  std::string capability;
  std::vector<Params> param_sets;
};

// The table holds no expected results: they come from tput when the test runs. A case therefore
// belongs here only if tic compiles it and tput is the reference for it; strings whose result is
// chosen by this library go into the tables further down.
std::vector<OracleCase> oracle_cases() {
  const std::string hello = "hello";
  // Parameter sets are picked to take each path. In "256-colour foreground", 1 is below 8 and
  // gives "31"; 9 is below 16 and gives "9" followed by 9 - 8, so "91"; 100 falls through to
  // "38;5;100". Among the arithmetic sets, {7, 0} divides by zero and {65536, 65536} multiplies to
  // 4294967296, which no longer fits 32 bits.
  return {
      {"arithmetic",
       "%p1%p2%+%d|%p1%p2%-%d|%p1%p2%*%d|%p1%p2%/%d|%p1%p2%m%d",
       {{7, 2}, {-7, 2}, {7, -2}, {7, 0}, {0, 0}, {2147483647, 1}, {65536, 65536}}},
      {"bit operations",
       "%p1%p2%&%d|%p1%p2%|%d|%p1%p2%^%d|%p1%~%d|%p1%!%d|%p2%!%d",
       {{12, 10}, {0, 5}, {-1, 0}}},
      {"logical and/or", "%p1%p2%A%d|%p1%p2%O%d", {{0, 5}, {3, 0}, {3, 5}, {0, 0}}},
      {"comparisons", "%p1%p2%=%d|%p1%p2%>%d|%p1%p2%<%d", {{1, 2}, {2, 2}, {3, 2}, {-1, 1}}},
      {"else-if chain with a nested conditional",
       "[%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%e%p1%{3}%>%tbig%?%p1%{10}%<%tsmall%ebigger%;%eother%;]",
       {{0}, {1}, {2}, {3}, {5}, {12}}},
      {"conditional without else", "%?%p1%tyes%;|after", {{0}, {1}}},
      {"nested conditionals in both branches",
       "%?%p1%t%?%p2%tA%eB%;%eC%?%p2%tD%;%;.",
       {{1, 1}, {1, 0}, {0, 1}, {0, 0}}},
      {"codes inside a skipped branch", "%?%p1%t%%;%';'%c%{59}%c%e%'e'%c%%e%;end", {{0}, {1}}},
      {"dynamic variables", "%p1%Pa%p2%Pz%ga%gz%+%d|%gb%d|%ga%d", {{5, 6}}},
      {"increment of the first two parameters", "%i%p1%d;%p2%d;%p3%d", {{1, 2, 3}, {0, 0, 0}}},
      {"cursor motion", "\x1b[%i%p1%d;%p2%dH", {{0, 0}, {23, 79}}},
      {"increment only once", "%p1%d%i%p1%d%i%p1%d|%p2%d", {{1, 2}}},
      {"increment leaves strings", "%p1%s%i%p1%s%p2%d", {{std::string("ab"), 5}}},
      {"constants", "%p1%Pz%'a'%c%'%'%c%{65}%c%{0}%d|%{1234567}%d|%{99999999999}%d|%'~'%d", {{0}}},
      {"characters", "%p1%c%p2%c", {{65, 0}, {511, 1}, {-1, 200}}},
      {"string length and strings", "%p1%l%d|%p1%s|%p2%s|%p2%l%d", {{hello, std::string("x")}}},
      {"string length in a condition", "%?%p1%l%{3}%>%tlong%eshort%;", {{hello}, {std::string("ab")}}},
      {"decimal flags, width and precision",
       "%p1%5d|%p1%:-5d|%p1%05d|%p1%.3d|%p1%10.4d|%p1%:-10.4d|%p1% d|%p1%: d|%p1%.0d|%p1%00005d|%p1%:-05d",
       {{42}, {0}, {-42}, {2147483647}, {int_min}}},
      {"hexadecimal and octal",
       "%p1%x|%p1%X|%p1%o|%p1%#x|%p1%#X|%p1%#o|%p1%03x|%p1%8.4X|%p1%:-#8x|%p1%#.0o|%p1%#5o|%p1%.0x",
       {{42}, {0}, {-1}, {255}}},
      {"string width and precision",
       "%p1%s|%p1%8s|%p1%:-8s|%p1%.2s|%p1%6.2s|%p1%:-6.2s|%p1%.0s|%p1%3s",
       {{hello}}},
      {"popping an empty stack", "%p1%d%d%s%c|", {{1}}},
      {"nine parameters", "%p9%d%p8%d%p7%d%p6%d%p5%d%p4%d%p3%d%p2%d%p1%d", {{1, 2, 3, 4, 5, 6, 7, 8, 9}}},
      {"missing parameters are zero", "%p1%d|%p5%d", {{1}}},
      {"256-colour foreground",
       "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m",
       {{1}, {9}, {100}}},
      {"attributes",
       "%?%p9%t\x1b(0%e\x1b(B%;\x1b[0%?%p6%t;1%;%?%p5%t;2%;%?%p2%t;4%;%?%p1%p3%|%t;7%;%?%p4%t;5%;%?%p7%t;8%;"
       "m",
       {{0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 1, 1, 1, 1, 0, 1}, {0, 0, 1, 0, 0, 0, 0, 0, 0}}},
  };
}

// The entry name of the fixture that holds every oracle case as "T<index>".
constexpr std::string_view fixture_name = "tparm-oracle";

std::string fixture_source(const std::vector<OracleCase>& cases) {
  // Terminfo source form: a header line with the entry's name and description, then one indented
  // field per capability, each closed by a comma.
  std::string source = std::string(fixture_name) + "|expansion fixture,\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The capability is rewritten into source notation, since the table holds raw bytes such as
    // the escape character. Whether it survives the trip through tic is checked before any
    // expansion is compared.
    source += "\tT" + std::to_string(i) + "=" + testsupport::capability_source(cases[i].capability) + ",\n";
  }
  return source;
}

// What tput prints for the capability `name` with `params`.
std::string tput_expansion(const std::string& database, const std::string& name, const Params& params) {
  // The "--" ends the options, so a negative parameter such as -7 is not taken for one. The first
  // set of the first case runs as "tput -T tparm-oracle -- T0" followed by 7 and 2.
  std::string command =
      testsupport::with_database(database) + "tput -T " + std::string(fixture_name) + " -- " + name;
  for (const TparmParam& param : params) {
    command += ' ';
    // Quoting keeps each parameter one word in the shell.
    command += testsupport::shell_quoted(param_text(param));
  }
  const testsupport::CommandResult result = testsupport::run_for_output(command);
  // A failed tput gives a text that is then compared like an expansion, so the mismatch names the
  // case and the status.
  if (result.status != 0) return "tput failed with status " + std::to_string(result.status);
  return result.output;
}

void expansions_match_tput() {
  const auto cases = oracle_cases();
  // The compiled entry lives in this folder, which has to exist until the last tput call below.
  const testsupport::TemporaryFolder database;
  check(database.created(), "database.created()");
  check(testsupport::compile_entries(database.path(), fixture_source(cases)), "tic compiled the fixture");
  const auto path =
      testrun::find_terminfo_entry(fixture_name, [&](std::string_view name) -> std::optional<std::string> {
        // Only TERMINFO is answered and every other variable counts as unset, so the caller's real
        // environment cannot steer the search.
        if (name == "TERMINFO") return database.path();
        return std::nullopt;
      });
  check(path.has_value(), "fixture entry found");
  const auto read = testrun::read_terminfo_file(*path);
  check(std::holds_alternative<testrun::TerminfoEntry>(read), "fixture entry read");
  // A reference into the result of the read, which has to stay alive for the whole loop.
  const auto& entry = std::get<testrun::TerminfoEntry>(read);

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string name = std::string("T") + std::to_string(i);
    const std::string label = std::string(cases[i].label) + " (" + name + ")";
    // The compiled entry holds the capability unchanged, as an extended string.
    check_eq(std::string(label) + ": " + std::string(entry.string(name).value_or("(absent)")),
             std::string(label) + ": " + cases[i].capability);
    // Both sides of the comparison get the same label and parameters in front. This cannot change
    // the verdict but makes a failure name its case.
    for (const Params& params : cases[i].param_sets) {
      std::string shown_params;
      for (const TparmParam& param : params) {
        shown_params += ' ';
        shown_params += param_text(param);
      }
      check_eq(label + shown_params + " -> " + expanded(cases[i].capability, params),
               label + shown_params + " -> " + tput_expansion(database.path(), name, params));
    }
  }
}

void static_variables_persist_like_tput() {
  // Three capabilities expanded one after the other in one tput process share
  // their static variables, as expansions sharing one state object do.
  const std::vector<std::pair<std::string, std::string>> capabilities = {
      {"Sa", "%p1%PA%p2%PZ"}, {"Sb", "%gA%gZ%-%d|%p1%PA"}, {"Sc", "%gA%d|%gZ%d|%gB%d%p1%Pb"}};
  // The three steps give "4|", then "11|3|0". Sa stores A = 7 and Z = 3 and prints nothing; Sb
  // prints 7 - 3 = 4 and then sets A to 11; Sc prints 11, the unchanged 3, and 0 for B, which was
  // never set.
  const std::vector<Params> params = {{7, 3}, {11}, {0}};
  std::string source = "tparm-statics|static variable fixture,\n";
  for (const auto& [name, value] : capabilities) {
    source += "\t" + name + "=" + testsupport::capability_source(value) + ",\n";
  }
  const testsupport::TemporaryFolder database;
  check(testsupport::compile_entries(database.path(), source), "tic compiled the fixture");

  // This one object is passed to every expansion in the loop, and the order of the capabilities
  // matters, since each reads what earlier ones stored.
  TparmStaticVariables statics;
  std::string ours;
  std::string script;
  for (std::size_t i = 0; i < capabilities.size(); ++i) {
    ours += shown(expand_parameterised(capabilities[i].second, params[i], statics));
    // One line per capability, its name followed by its parameters. With -S, tput reads these
    // lines from its standard input and expands them in a single process. The parameters are plain
    // numbers, so no quoting is needed.
    script += capabilities[i].first;
    for (const TparmParam& param : params[i]) {
      script += ' ';
      script += param_text(param);
    }
    script += "\n";
  }
  const auto tput = testsupport::run_for_output(
      testsupport::with_database(database.path()) + "tput -T tparm-statics -S", script);
  check_eq(tput.status, 0);
  check_eq(ours, tput.output);
  // Pins the text itself as well, so the test does not rest on the agreement with tput alone.
  check_eq(ours, std::string("4|11|3|0"));

  // A fresh state starts at zero; dynamic variables never outlive one expansion.
  check_eq(expanded("%gA%d|%ga%d", {}), std::string("0|0"));
  // The first call prints the 5 it has just stored, the second prints 0 although it gets the same
  // state object: lower-case variables are not part of it.
  check_eq(shown(expand_parameterised("%{5}%Pa%ga%d", {}, statics)) +
               shown(expand_parameterised("%ga%d", {}, statics)),
           std::string("50"));
}

void malformed_strings_give_errors() {
  // The offset counts bytes from zero and names the "%" that opens the faulty code, not the byte
  // where parsing stopped. In the last case "%?", "%{0}" and "%t" take 2 + 4 + 2 bytes, which puts
  // "%z" at 8. A width of 4097 is the smallest one refused; 4096 is accepted in the test of the
  // bounds.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"%", "error: \"%\" at the end of the string at offset 0"},
      {"ab%z", "error: unknown code %z at offset 2"},
      {"%\x01", "error: unknown code %\\x01 at offset 0"},
      {"%{12", "error: malformed integer constant at offset 0"},
      {"%{}", "error: malformed integer constant at offset 0"},
      {"%{-3}%d", "error: malformed integer constant at offset 0"},
      {"%'a", "error: unterminated character constant at offset 0"},
      {"%'", "error: unterminated character constant at offset 0"},
      {"%p0", "error: %p without a parameter number 1 to 9 at offset 0"},
      {"%p", "error: %p without a parameter number 1 to 9 at offset 0"},
      {"%P1", "error: variable code without a variable name at offset 0"},
      {"%g", "error: variable code without a variable name at offset 0"},
      {"%5c", "error: format code without a conversion at offset 0"},
      {"%:", "error: incomplete format code at offset 0"},
      {"%.3", "error: incomplete format code at offset 0"},
      {"%4097d", "error: field width too large at offset 0"},
      {"%.99999999999999999999d", "error: precision too large at offset 0"},
      // Errors in a skipped branch count too: the whole string must be valid.
      {"%?%{0}%t%z%;", "error: unknown code %z at offset 8"},
  };
  for (const auto& [capability, expected] : cases) {
    const std::string label = capability + " -> ";
    // One parameter is supplied throughout, though the errors come from the string's form and not
    // from its values.
    check_eq(label + expanded(capability, {1}), label + expected);
  }
}

void defined_results_for_odd_strings() {
  // Overflow wraps: the smallest number divided by -1 stays itself with remainder 0, and one less
  // than it is 2147483647. A value of the wrong type counts as empty text or as zero. A zero byte
  // from %c is written as 0x80, after cutting to the low byte, so 256 gives 0x80 and 0x141 gives
  // 0x41. Stray or unclosed conditionals are accepted: in "A%tB%eC" the %t finds an empty stack,
  // reads zero and goes on to C.
  const std::vector<std::tuple<std::string, Params, std::string>> cases = {
      // The "+" flag needs the ":" because "%+" adds.
      {"%p1%:+d|%p1%:-+5d|%p1%:+x", {42}, "+42|+42  |2a"},
      {"%p1%p2%/%d|%p1%p2%m%d", {int_min, -1}, "-2147483648|0"},
      {"%p1%{1}%-%d", {int_min}, "2147483647"},
      {"%p1%s|%p1%l%d", {42}, "|0"},
      {"%p1%d|%p1%c", {std::string("7")}, "0|\x80"},
      {"%p1%c%p2%c", {256, 0x141}, "\x80\x41"},
      {"%?%p1%tA", {0}, ""},
      {"%?%p1%tA%eB", {0}, "B"},
      {"x%;y", {}, "xy"},
      {"A%eB", {}, "A"},
      {"A%tB%eC", {}, "AC"},
      {"%p1%d", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "1"},
      {"%p1%:-4s|%p1% 05s", {std::string("ab")}, "ab  |   ab"},
      {"%p1%#.3o|%p1%#x|%p1%:+ d", {8}, "010|0x8|+8"},
  };
  for (const auto& [capability, params, expected] : cases) {
    const std::string label = capability + " -> ";
    check_eq(label + expanded(capability, params), label + expected);
  }
}

void expansion_is_bounded() {
  std::string deep;
  // Each "%{1}" pushes one value and nothing pops, so the stack is exactly full afterwards.
  for (std::size_t i = 0; i < testrun::max_stack_depth; ++i) deep += "%{1}";
  // A full stack is still usable: the addition takes two ones and leaves 2 on top, which is
  // printed. The values left below it are no error.
  check_eq(expanded(deep + "%+%d", {}), std::string("2"));
  check(is_error(expand_parameterised(deep + "%{1}", {})), "one push too many is an error");

  // 4096 is the widest field accepted, and the single digit is padded to fill it.
  check_eq(expanded("%p1%4096d", {7}).size(), std::size_t{4096});
  std::string long_output;
  // Sixteen fields of 4096 bytes make 65536, which has to equal max_expansion_size exactly. A
  // change to either limit needs a new count here.
  for (std::size_t i = 0; i < 16; ++i) long_output += "%p1%4096d";
  check_eq(expanded(long_output, {7}).size(), testrun::max_expansion_size);
  // Reaching the bound is allowed and passing it is an error; the result is not cut short.
  check(is_error(expand_parameterised(long_output + "x", Params{7})), "one byte too many is an error");
  // Here a single parameter exceeds the bound without any width, so the limit has to hold for
  // copied text as well as for padding.
  const Params huge{std::string(testrun::max_expansion_size + 1, 'a')};
  check(is_error(expand_parameterised("%p1%s", huge)), "a string parameter too long for the output");
}

void expansion_never_reads_past_the_string() {
  // Every prefix of a string that sits inside a longer buffer expands exactly as
  // the same bytes on their own: the bytes after the end are never looked at.
  const std::string buffer = "%?%p1%{12}%>%t%'x'%c%p1%:-5.3d%e%p2%s%;%{1}%Pa%ga%d%i%p1%03x%'%'%c|%p2%l%d%%";
  // The 15 is greater than 12, so the full string takes the first branch; the prefixes also end
  // inside constants, formats and the skipped branch.
  const Params params{15, std::string("text")};
  // Runs from the empty string to the whole buffer, both included.
  for (std::size_t length = 0; length <= buffer.size(); ++length) {
    // The view has no terminator at its end: the next byte is the rest of the buffer, so a reader
    // that went too far would see a continued code and not a cut one.
    const std::string_view inside(buffer.data(), length);
    const std::string alone(buffer.substr(0, length));
    // Many prefixes are malformed, such as the lone "%" at length 1. For those the error message
    // and its offset have to agree.
    check_eq(shown(expand_parameterised(inside, params)), shown(expand_parameterised(alone, params)));
  }
}

void random_strings_expand_or_fail_cleanly() {
  // A fixed pseudo-random walk over strings made mostly of codes: every one gives
  // a bounded expansion or an error.
  const std::string_view alphabet = "%%%%?te;pPg{}'0123456789dxXosc:.-+# aAbzZ!~&|^=<>mli*/";
  std::uint32_t state = 12345;
  const auto next = [&state] {
    // Unsigned 32-bit arithmetic wraps by definition, so the sequence is the same on every run and
    // platform, and a failing round can be repeated.
    state = state * 1103515245u + 12345u;
    // Only the upper half is used, because the low bits of such a generator repeat after short
    // periods.
    return state >> 16;
  };
  std::size_t expanded_count = 0;
  for (int round = 0; round < 20000; ++round) {
    // Lengths run from 0 to 23, so the empty string is tried too; the spaces are placeholders that
    // the next line overwrites.
    std::string capability(next() % 24, ' ');
    for (char& c : capability) c = alphabet[next() % alphabet.size()];
    // A number, a string and a negative number, so codes also meet parameters of the type they do
    // not expect.
    const auto result = expand_parameterised(capability, Params{3, std::string("s"), -7});
    if (const auto* text = std::get_if<std::string>(&result)) {
      check(text->size() <= testrun::max_expansion_size, "expansion within its bound");
      ++expanded_count;
    }
  }
  // Without this, the test would pass even if every string were rejected and the size check never
  // ran.
  check(expanded_count > 0, "some random strings expand");
}

// A test left out of this list is compiled but not run. The entries stand in order of name, not in
// source order.
const testrun::TestDescriptor registry[] = {
    testrun::test_case("defined_results_for_odd_strings", defined_results_for_odd_strings),
    testrun::test_case("expansion_is_bounded", expansion_is_bounded),
    testrun::test_case("expansion_never_reads_past_the_string", expansion_never_reads_past_the_string),
    testrun::test_case("expansions_match_tput", expansions_match_tput),
    testrun::test_case("malformed_strings_give_errors", malformed_strings_give_errors),
    testrun::test_case("random_strings_expand_or_fail_cleanly", random_strings_expand_or_fail_cleanly),
    testrun::test_case("static_variables_persist_like_tput", static_variables_persist_like_tput),
};

}  // namespace

// There is no return statement, so main yields 0 if run_registry returns; any other exit status
// has to be set by run_registry itself.
int main() { testrun::run_registry(registry); }
