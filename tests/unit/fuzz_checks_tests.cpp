// Tests of the readers that the fuzz targets use to judge output: each must accept
// the well-formed texts and refuse the broken ones, or a fuzz run proves nothing.
#include <string>
#include <variant>
#include <vector>

#include "fuzz/json_string_check.h"
#include "fuzz/rendering_check.h"
#include "fuzz/utf8_check.h"
#include "fuzz/xml_text_check.h"
#include "testrun/check/check.h"
#include "testrun/run/entry.h"

namespace {

using fuzzcheck::CheckError;
using testrun::check_eq;

// Runs tables of literal texts through the readers under fuzz/ and compares each result, flattened
// to one string, with the expected one. outcome_of does the flattening: accepted text becomes "ok
// " plus its bytes and a CheckError just "error", so a row fixes that a text is refused but not
// why. Readers with richer results pass through read_quoted or read_record first, which fold the
// extra parts into the string that check_cases compares.
struct Case {
  std::string text;
  std::string outcome;  // "ok " + what the text stands for, or "error"
};

// The prefix keeps a decoded text that happens to read "error" apart from a refusal. An accepted
// empty text gives "ok " with its trailing space, which rows must spell out.
std::string outcome_of(const std::variant<std::string, CheckError>& read) {
  if (const auto* bytes = std::get_if<std::string>(&read)) return "ok " + *bytes;
  return "error";
}

// Compares "<text> -> <outcome>" so that a failure names its row.
template <class Reader>
void check_cases(const std::vector<Case>& cases, Reader read) {
  for (const Case& c : cases) {
    check_eq(testrun::describe(c.text) + " -> " + outcome_of(read(c.text)),
             testrun::describe(c.text) + " -> " + c.outcome);
  }
}

// The accepted row joins sequences of one, two, three and four bytes. Overlong C0 AF shows why
// arithmetic alone is not enough: its payload bits give 2F, a plain "/", yet the form is
// ill-formed.
void utf8_decoder_refuses_ill_formed_sequences() {
  check_cases(
      {
          {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "ok "},
          {"\xC0\xAF", "error"},          // overlong
          {"\xE0\x80\x80", "error"},      // overlong
          {"\xED\xA0\x80", "error"},      // surrogate
          {"\xF4\x90\x80\x80", "error"},  // above U+10FFFF
          {"\xC3", "error"},              // truncated
          {"\xE2\x82", "error"},          // truncated
          {"\x80", "error"},              // continuation byte alone
          {"\xF5\x80\x80\x80", "error"},  // no such lead byte
      },
      [](const std::string& text) -> std::variant<std::string, CheckError> {
        // The check answers only yes or no, so acceptance is reported as an empty string.
        if (fuzzcheck::is_well_formed_utf8(text)) return std::string();
        return CheckError{"ill-formed"};
      });
}

void json_reader_accepts_only_strict_strings() {
  const std::vector<Case> cases = {
      {R"("a\"b\\c\/")", R"(ok a"b\c/)"},
      {R"("\b\f\n\r\t")", "ok \b\f\n\r\t"},
      {R"("\u001b\u007F\u00e9")", "ok \x1b\x7f\xC3\xA9"},
      {R"("\ud83d\ude00")", "ok \xF0\x9F\x98\x80"},
      {R"("\ud83d")", "error"},
      {R"("\ude00")", "error"},
      {R"("\u12")", "error"},
      {R"("\x41")", "error"},
      {"\"a\nb\"", "error"},
      {"\"\x01\"", "error"},
      {R"("a"b")", "error"},
      {R"("a\")", "error"},
      {"abc", "error"},
      {"\"", "error"},
      {"\"\xFF\"", "error"},
      {"\"\xC3\xA9\"", "ok \xC3\xA9"},
  };
  // With true, the byte FF is refused; the call with false below accepts it. A bare control byte
  // is refused under both settings.
  check_cases(cases, [](const std::string& text) { return fuzzcheck::decode_json_string(text, true); });
  // Without the UTF-8 demand, bytes from 0x80 up are taken as they are.
  check_cases({{"\"\xFF\xC3\"", "ok \xFF\xC3"}, {"\"\x1f\"", "error"}},
              [](const std::string& text) { return fuzzcheck::decode_json_string(text, false); });
}

// A bare tab or line feed is refused, though &#x9; and &#xA; are accepted: XML parsers turn bare
// ones in an attribute into spaces, so only a reference preserves them. References are still
// range-checked, as &#0; and &#xFFFE; show.
void attribute_reader_refuses_what_xml_forbids() {
  check_cases(
      {
          {"a&amp;b&lt;&gt;&quot;&apos;", "ok a&b<>\"'"},
          {"&#xA;&#x9;&#13;&#x1F600;", "ok \n\t\r\xF0\x9F\x98\x80"},
          {"", "ok "},
          {"a&b", "error"},
          {"a&b;", "error"},
          {"&#0;", "error"},
          {"&#xFFFE;", "error"},
          {"&#x;", "error"},
          {"&#12a;", "error"},
          {"a<b", "error"},
          {"a\"b", "error"},
          {"a\tb", "error"},
          {"a\nb", "error"},
          {"\x01", "error"},
          {"\xEF\xBF\xBF", "error"},
          {"\xFF", "error"},
      },
      fuzzcheck::decode_attribute_value);
}

// A section cannot hold its own end mark, so x]]>y arrives split: the first section yields x]],
// the second >y. Bare CR LF and CR become LF, as XML line-end handling requires, so a carriage
// return survives only as a reference such as &#13;.
void cdata_reader_accepts_only_sections_and_references() {
  check_cases(
      {
          {"<![CDATA[a]]>&#xA;<![CDATA[b]]>", "ok a\nb"},
          {"<![CDATA[x]]]]><![CDATA[>y]]>", "ok x]]>y"},
          {"<![CDATA[<&\"]]>", "ok <&\""},
          {"<![CDATA[a\r\nb\rc\r]]>", "ok a\nb\nc\n"},
          {"<![CDATA[a]]>&#13;&#xA;<![CDATA[b]]>&#xD;", "ok a\r\nb\r"},
          {"", "ok "},
          {"<![CDATA[a]]>]]>", "error"},
          {"<![CDATA[a", "error"},
          {"plain", "error"},
          {"<![CDATA[a]]>&amp;", "error"},
          {"<![CDATA[\x0B]]>", "error"},
          {"<![CDATA[\xEF\xBF\xBE]]>", "error"},
      },
      fuzzcheck::decode_cdata_content);
}

// Reads from position 0 and requires the reported end to equal the text's length, so leftover text
// counts as a failure. The " (bytes)" suffix makes has_byte_escape visible to the string
// comparison.
std::variant<std::string, CheckError> read_quoted(const std::string& text) {
  auto read = fuzzcheck::read_quoted_text(text, 0);
  if (auto* failure = std::get_if<CheckError>(&read)) return *failure;
  const auto& quoted = std::get<fuzzcheck::QuotedText>(read);
  if (quoted.end != text.size()) return CheckError{"text after the closing quote"};
  return quoted.bytes + (quoted.has_byte_escape ? " (bytes)" : "");
}

// The first expected string states its length, 10, because it ends in a NUL byte that would
// otherwise be taken as the terminator.
void quoted_text_reader_knows_every_escape() {
  check_cases(
      {
          {R"("a\"\\\n\r\t\0")", std::string("ok a\"\\\n\r\t\0", 10)},
          {R"("\u{301}\u{10ffff}")", "ok \xCC\x81\xF4\x8F\xBF\xBF"},
          {R"("\xff\x80")", "ok \xFF\x80 (bytes)"},
          {"\"\xC3\xA9\"", "ok \xC3\xA9"},
          {R"("\x41")", "error"},
          {R"("\xFF")", "error"},
          {R"("\x8")", "error"},
          {R"("\u{d800}")", "error"},
          {R"("\u{110000}")", "error"},
          {R"("\u{1234567}")", "error"},
          {R"("\u{}")", "error"},
          {R"("\u0041")", "error"},
          {R"("\q")", "error"},
          {"\"a\tb\"", "error"},
          {"\"\xFF\"", "error"},
          {"\"abc", "error"},
      },
      read_quoted);
}

// The record's name, nested names and texts as "Name [Nested] field=text ...", or "error".
std::variant<std::string, CheckError> read_record(const std::string& text) {
  auto read = fuzzcheck::RecordReader(text).read();
  if (auto* failure = std::get_if<CheckError>(&read)) return *failure;
  const auto& reading = std::get<fuzzcheck::RecordReading>(read);
  // Name, nested names and texts are grouped in that order. None, false and numbers add nothing,
  // while a list adds one entry per element, as in message=a message=b.
  std::string summary = reading.name;
  for (const std::string& nested : reading.nested_names) summary += " [" + nested + "]";
  for (const fuzzcheck::FieldText& field : reading.texts)
    summary += " " + field.field + "=" + field.text.bytes;
  return summary;
}

// The whole input must match, so even a space after the closing brace is an error. A bare word
// fails as the value in target: t, but command: List reads as a nested record.
void record_reader_follows_the_record_form() {
  check_cases(
      {
          {"Whoami", "ok Whoami"},
          {R"(Send { target: "t", from: None, reply_to: Some("r"), deferred: false })",
           "ok Send target=t reply_to=r"},
          {R"(Live { command: Start { id: "w", period: Some(600) } })", "ok Live [Start] id=w"},
          {R"(Live { command: List })", "ok Live [List]"},
          {R"(NewAlarm { self_id: "s", time_spec: "t", message_file: None, message: ["a", "b"] })",
           "ok NewAlarm self_id=s time_spec=t message=a message=b"},
          {R"(ContextSave { self_id: "s", summary: [] })", "ok ContextSave self_id=s"},
          {R"(Send { target: "t")", "error"},
          {R"(Send { target: t })", "error"},
          {R"(Send { target: "t" } )", "error"},
          {"Whoami extra", "error"},
          {"send", "error"},
          {"Poll { timeout: 0500 }", "error"},
          {R"(List { online: true, })", "error"},
          {R"(NewAlarm { message: [a] })", "error"},
          {R"(Stop { id: Some("x" })", "error"},
      },
      read_record);
}

// main reaches a test only through its entry here, so a new test function also needs a line in
// this table.
const testrun::TestDescriptor registry[] = {
    testrun::test_case("attribute_reader_refuses_what_xml_forbids",
                       attribute_reader_refuses_what_xml_forbids),
    testrun::test_case("cdata_reader_accepts_only_sections_and_references",
                       cdata_reader_accepts_only_sections_and_references),
    testrun::test_case("json_reader_accepts_only_strict_strings", json_reader_accepts_only_strict_strings),
    testrun::test_case("quoted_text_reader_knows_every_escape", quoted_text_reader_knows_every_escape),
    testrun::test_case("record_reader_follows_the_record_form", record_reader_follows_the_record_form),
    testrun::test_case("utf8_decoder_refuses_ill_formed_sequences",
                       utf8_decoder_refuses_ill_formed_sequences),
};

}  // namespace

int main() { testrun::run_registry(registry); }
