/*
 * Reads an earlier run's report into the set of names that failed and a map from names to
 * nanoseconds. read_last_results_setting takes the path from the environment, read_last_results
 * loads the file whole, and parse_last_results picks the JSON or the JUnit parser by the first
 * significant character. Both parsers pass over parts they cannot use and refuse a text only when
 * nothing in it looks like their format. Times from both go through parse_seconds, so an unusable
 * time is left out while the failure beside it still counts.
 */
#include "testrun/run/last_results.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include "testrun/core/utf8.h"
#include "testrun/options/settings.h"

namespace testrun {
namespace {

// Times beyond a year are taken as no time at all.
constexpr double longest_seconds = 366.0 * 24 * 3600;

std::optional<std::int64_t> nanoseconds_of(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0 || seconds > longest_seconds) return std::nullopt;
  return static_cast<std::int64_t>(std::llround(seconds * 1e9));
}

// The whole text as a decimal number of seconds, read the same way whatever locale a
// program with a main of its own has set.
std::optional<std::int64_t> parse_seconds(std::string_view text) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  double seconds = 0;
  // from_chars may stop early without an error, so the end is compared too: `1.5s` parses as 1.5
  // with the `s` left over and is refused. It also takes `inf` and `nan`, which nanoseconds_of
  // turns away.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return nanoseconds_of(seconds);
}

std::optional<std::uint32_t> hex_digits(std::string_view text) {
  // Six digits keep the value within 24 bits, so the shifts cannot overflow, and are enough for
  // the largest code point, 10FFFF.
  if (text.empty() || text.size() > 6) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    value <<= 4;
    if (c >= '0' && c <= '9')
      value |= static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      value |= static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      value |= static_cast<std::uint32_t>(c - 'A' + 10);
    else
      return std::nullopt;
  }
  return value;
}

// ---- JSON lines ----

// One line's members of interest; the reader fails on anything that is not JSON.
struct JsonLine {
  std::string type, event, name;
  // Tells an empty name from a line without a name.
  bool name_given = false;
  std::optional<std::int64_t> exec_time;
};

// A recursive-descent reader over one line. `at_` is the next unread byte and only moves forward;
// a failure abandons the whole line, so nothing is rewound. The text is a view and must outlive
// the reader.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // Succeeds only when a single object fills the line, whitespace aside. After a comma another key
  // is required, so `{"a":1,}` fails at the brace.
  std::optional<JsonLine> line() {
    JsonLine line;
    skip_space();
    if (!take('{')) return std::nullopt;
    skip_space();
    if (!take('}')) {
      for (;;) {
        skip_space();
        std::optional<std::string> key = string();
        skip_space();
        if (!key || !take(':')) return std::nullopt;
        skip_space();
        if (!member(*key, line)) return std::nullopt;
        skip_space();
        if (take(',')) continue;
        if (take('}')) break;
        return std::nullopt;
      }
    }
    skip_space();
    if (at_ != text_.size()) return std::nullopt;
    return line;
  }

 private:
  // Bounds the recursion of skip_value, so a line of countless opening brackets fails instead of
  // exhausting the stack.
  static constexpr int deepest = 64;

  // A value is kept only when key and kind both fit: a string for `exec_time` or a number for
  // `name` is read past, and the line still counts.
  bool member(const std::string& key, JsonLine& line) {
    if (peek() == '"') {
      std::optional<std::string> value = string();
      if (!value) return false;
      if (key == "type")
        line.type = std::move(*value);
      else if (key == "event")
        line.event = std::move(*value);
      else if (key == "name")
        line.name = std::move(*value), line.name_given = true;
      return true;
    }
    if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
      std::optional<std::string_view> digits = number();
      if (!digits) return false;
      if (key == "exec_time") line.exec_time = parse_seconds(*digits);
      return true;
    }
    return skip_value(0);
  }

  // The null character given at the end matches nothing the callers test for, so they need no
  // bounds check of their own.
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool take(char c) {
    if (peek() != c || at_ >= text_.size()) return false;
    ++at_;
    return true;
  }
  bool take_word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r')) ++at_;
  }

  // Takes the longest run of characters that can occur in a number without checking their order,
  // so `1-2` passes. Only `exec_time` is converted afterwards, and strictly.
  std::optional<std::string_view> number() {
    const std::size_t start = at_;
    while (at_ < text_.size() &&
           std::string_view("+-.eE0123456789").find(text_[at_]) != std::string_view::npos)
      ++at_;
    if (at_ == start) return std::nullopt;
    return text_.substr(start, at_ - start);
  }

  std::optional<std::uint32_t> four_hex() {
    if (at_ + 4 > text_.size()) return std::nullopt;
    std::optional<std::uint32_t> value = hex_digits(text_.substr(at_, 4));
    if (value) at_ += 4;
    return value;
  }

  // Returns the string with its escapes resolved and leaves `at_` just past the closing quote. An
  // unknown escape, a raw control character or a missing closing quote fails the line.
  std::optional<std::string> string() {
    if (!take('"')) return std::nullopt;
    std::string out;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return std::nullopt;
      const char escaped = text_[at_++];
      switch (escaped) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::optional<std::uint32_t> code = four_hex();
          if (!code) return std::nullopt;
          if (*code >= 0xD800 && *code < 0xDC00 && take_word("\\u")) {
            std::optional<std::uint32_t> low = four_hex();
            if (!low || *low < 0xDC00 || *low >= 0xE000) return std::nullopt;
            *code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
          } else if (*code >= 0xD800 && *code < 0xE000) {
            *code = 0xFFFD;
          }
          append_utf8(out, *code);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // Reads past a value that member() has no use for. Nested strings go through string(), so a
  // bracket or comma inside quotes is not taken for structure.
  bool skip_value(int depth) {
    if (depth > deepest) return false;
    skip_space();
    const char c = peek();
    if (c == '"') return string().has_value();
    if (c == '-' || (c >= '0' && c <= '9')) return number().has_value();
    if (take_word("true") || take_word("false") || take_word("null")) return true;
    const bool object = c == '{';
    if (!object && c != '[') return false;
    ++at_;
    skip_space();
    // The empty case is settled before the loop, which insists on an element each round; that is
    // also why `[1,]` fails.
    if (take(object ? '}' : ']')) return true;
    for (;;) {
      skip_space();
      if (object) {
        skip_space();
        if (!string() || (skip_space(), !take(':'))) return false;
      }
      if (!skip_value(depth + 1)) return false;
      skip_space();
      if (take(',')) continue;
      return take(object ? '}' : ']');
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// Events apply in line order, so the last one about a test decides: `failed` followed by `ok`
// leaves the test out of the failures. Lines that are not JSON objects are skipped, so other
// output may stand between the events.
std::variant<LastResults, NotResults> parse_json_lines(std::string_view text) {
  LastResults results;
  bool any_line = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line_text = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    std::optional<JsonLine> line = JsonReader(line_text).line();
    if (!line) continue;
    // Set before the type is looked at: JSON objects without a single test event give empty
    // results, not a refusal.
    any_line = true;
    if (line->type != "test" || !line->name_given) continue;
    if (line->event == "failed") {
      results.failed.insert(line->name);
    } else if (line->event == "ok" || line->event == "ignored") {
      results.failed.erase(line->name);
    } else {
      continue;
    }
    // Without a usable time on this line, one from an earlier line stays.
    if (line->exec_time) results.nanoseconds[line->name] = *line->exec_time;
  }
  if (!any_line) return NotResults{"holds no JSON lines"};
  return results;
}

// ---- JUnit documents ----

// The text of an attribute value with its references replaced; nothing when a
// reference is malformed.
std::optional<std::string> decode_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const std::size_t semicolon = text.find(';', i);
    // Allows at most nine characters between `&` and `;`, so a bare ampersand is not paired with a
    // semicolon far along the text.
    if (semicolon == std::string_view::npos || semicolon - i > 10) return std::nullopt;
    const std::string_view entity = text.substr(i + 1, semicolon - i - 1);
    if (entity == "lt")
      out += '<';
    else if (entity == "gt")
      out += '>';
    else if (entity == "amp")
      out += '&';
    else if (entity == "quot")
      out += '"';
    else if (entity == "apos")
      out += '\'';
    else if (entity.size() > 1 && entity[0] == '#') {
      std::optional<std::uint32_t> code;
      if (entity[1] == 'x' || entity[1] == 'X') {
        code = hex_digits(entity.substr(2));
      } else {
        std::uint32_t value = 0;
        // `#` and at most seven digits: the largest value, 9999999, fits in 32 bits, and the check
        // below refuses what lies beyond Unicode.
        code = entity.size() <= 8 ? std::optional<std::uint32_t>(0) : std::nullopt;
        for (const char c : entity.substr(1)) {
          if (!code || c < '0' || c > '9') {
            code.reset();
            break;
          }
          value = value * 10 + static_cast<std::uint32_t>(c - '0');
          code = value;
        }
      }
      if (!code || *code == 0 || *code > 0x10FFFF || (*code >= 0xD800 && *code < 0xE000)) return std::nullopt;
      append_utf8(out, *code);
    } else {
      return std::nullopt;
    }
    i = semicolon;
  }
  return out;
}

// The attribute `name` of the tag text `tag` (between "<testcase" and ">").
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
  std::size_t at = 0;
  // Each round reads one name and, after `=`, its quoted value. Whole names are compared and
  // values jumped over, so looking for `name` matches neither `classname` nor text inside another
  // value.
  while (at < tag.size()) {
    while (at < tag.size() && std::string_view(" \t\r\n/").find(tag[at]) != std::string_view::npos) ++at;
    const std::size_t name_start = at;
    while (at < tag.size() && std::string_view(" \t\r\n=/").find(tag[at]) == std::string_view::npos) ++at;
    const std::string_view found = tag.substr(name_start, at - name_start);
    while (at < tag.size() && std::string_view(" \t\r\n").find(tag[at]) != std::string_view::npos) ++at;
    if (at >= tag.size() || tag[at] != '=') {
      if (found.empty()) ++at;
      continue;
    }
    ++at;
    while (at < tag.size() && std::string_view(" \t\r\n").find(tag[at]) != std::string_view::npos) ++at;
    // An unquoted or unclosed value ends the search, since the start of the next attribute can no
    // longer be told.
    if (at >= tag.size() || (tag[at] != '"' && tag[at] != '\'')) return std::nullopt;
    const char quote = tag[at++];
    const std::size_t close = tag.find(quote, at);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view value = tag.substr(at, close - at);
    at = close + 1;
    if (found == name) return decode_xml(value);
  }
  return std::nullopt;
}

// The end of the tag that starts at `at` ('<'), past any quoted value: the index of its '>'.
std::size_t tag_end(std::string_view text, std::size_t at) {
  char quote = '\0';
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    // Only the quote character that opened a value closes it, so neither the `>` in `"a > b"` nor
    // the apostrophe in `"it's > 1"` ends the tag early.
    if (quote != '\0') {
      if (c == quote) quote = '\0';
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

// A delimiter must follow the name, so `testsuite` does not match `<testsuites>`. End tags do not
// match either, as `/` stands where the name would begin.
bool starts_element(std::string_view text, std::size_t at, std::string_view element) {
  if (text.substr(at + 1, element.size()) != element) return false;
  const std::size_t after = at + 1 + element.size();
  return after < text.size() && std::string_view(" \t\r\n/>").find(text[after]) != std::string_view::npos;
}

// Files one test case under each name it may be looked up by: `adds` in class `math` gives `adds`,
// `math.adds` and `math::adds`. Failures only add up here: when two classes both have `adds` and
// one fails, the plain name is marked whichever comes first.
void add_testcase(LastResults& results, std::string_view tag, bool failed) {
  const std::optional<std::string> name = attribute(tag, "name");
  if (!name) return;
  std::vector<std::string> keys{*name};
  if (std::optional<std::string> class_name = attribute(tag, "classname");
      class_name && !class_name->empty()) {
    keys.push_back(*class_name + "." + *name);
    keys.push_back(*class_name + "::" + *name);
  }
  std::optional<std::int64_t> time;
  if (std::optional<std::string> seconds = attribute(tag, "time")) time = parse_seconds(*seconds);
  for (std::string& key : keys) {
    if (failed) results.failed.insert(key);
    if (time) results.nanoseconds[key] = *time;
  }
}

// Scans for tags without building a tree or checking how they nest. `open_case` views the
// attributes of a test case whose outcome is still open; it is filed at its end tag, at the next
// test case or at the end of the text.
std::variant<LastResults, NotResults> parse_junit(std::string_view text) {
  LastResults results;
  bool any_suite = false;
  std::size_t at = 0;
  // The test case whose children are being read, if any.
  std::optional<std::string_view> open_case;
  bool open_failed = false;
  while ((at = text.find('<', at)) != std::string_view::npos) {
    // Comments and CDATA sections are jumped over whole, because text in them, such as captured
    // output, may look like a tag. An unclosed one ends the scan.
    if (text.substr(at, 4) == "<!--") {
      const std::size_t end = text.find("-->", at + 4);
      if (end == std::string_view::npos) break;
      at = end + 3;
      continue;
    }
    if (text.substr(at, 9) == "<![CDATA[") {
      const std::size_t end = text.find("]]>", at + 9);
      if (end == std::string_view::npos) break;
      at = end + 3;
      continue;
    }
    const std::size_t end = tag_end(text, at);
    if (end == std::string_view::npos) break;
    const std::string_view tag = text.substr(at, end + 1 - at);
    const bool self_closing = end > at && text[end - 1] == '/';
    if (starts_element(text, at, "testsuite") || starts_element(text, at, "testsuites")) {
      any_suite = true;
    } else if (starts_element(text, at, "testcase")) {
      any_suite = true;
      if (open_case) add_testcase(results, *open_case, open_failed);
      open_case.reset();
      // Cuts off `<testcase` (9 characters) and the final `>`: `<testcase name="a">` has 19
      // characters and leaves 9. starts_element found a delimiter after the name, so the tag has
      // at least 10 and the length cannot wrap.
      const std::string_view attributes = tag.substr(9, tag.size() - 10);
      if (self_closing) {
        // Without children there can be no failure element, so the case is filed at once.
        add_testcase(results, attributes, false);
      } else {
        open_case = attributes;
        open_failed = false;
      }
    } else if (open_case && (starts_element(text, at, "failure") || starts_element(text, at, "error"))) {
      open_failed = true;
    } else if (open_case && text.substr(at, 11) == "</testcase>") {
      add_testcase(results, *open_case, open_failed);
      open_case.reset();
    }
    at = end + 1;
  }
  // A document cut short still counts what it says of its last test case.
  if (open_case) add_testcase(results, *open_case, open_failed);
  if (!any_suite) return NotResults{"holds no JUnit test suite"};
  return results;
}

}  // namespace

// A name without a recorded time gives nothing, which differs from a time of zero.
std::optional<std::int64_t> LastResults::time_of(std::string_view name) const {
  const auto found = nanoseconds.find(name);
  if (found == nanoseconds.end()) return std::nullopt;
  return found->second;
}

// The choice is final: a text that one parser refuses is not tried with the other.
std::variant<LastResults, NotResults> parse_last_results(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && std::string_view(" \t\r\n").find(text[first]) != std::string_view::npos)
    ++first;
  if (text.substr(first, 3) == "\xEF\xBB\xBF") first += 3;
  if (first < text.size() && text[first] == '{') return parse_json_lines(text);
  if (first < text.size() && text[first] == '<') return parse_junit(text);
  return NotResults{"is neither JSON lines nor a JUnit document"};
}

SettingFileValue<LastResults> read_last_results(std::string_view setting, const std::string& path) {
  if (path.empty()) return setting_file_error(setting, path, "cannot be opened", ENOENT);
  int fd = -1;
  do {
    // O_NONBLOCK keeps the call from waiting for a writer when the path is a FIFO, which the
    // regular-file check then refuses. O_CLOEXEC keeps the descriptor out of programs executed
    // meanwhile.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return setting_file_error(setting, path, "cannot be opened", errno);
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    const int error_number = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return setting_file_error(setting, path, "is not a regular file", error_number);
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Saved before close(), which may change errno.
      const int error_number = errno;
      ::close(fd);
      return setting_file_error(setting, path, "cannot be read", error_number);
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  std::variant<LastResults, NotResults> parsed = parse_last_results(text);
  if (auto* refused = std::get_if<NotResults>(&parsed)) {
    // The refusal's wording completes this sentence, as in "holds no JSON lines". The path is
    // decoded because a file name may hold bytes that are not UTF-8.
    return SettingFileError{std::string(setting) + " is `" + decode_utf8_lossy(path) + "`: " + refused->what};
  }
  return std::get<LastResults>(std::move(parsed));
}

// An unset or empty path is no error and gives an empty optional; a file that cannot be used gives
// the error. The second setting is looked up only after the file was read, so it has no effect
// without a path.
SettingFileValue<std::optional<LastResultsOrder>> read_last_results_setting(const EnvLookup& env) {
  const std::optional<std::string> path = env(env_names::last_results);
  if (!path || path->empty()) return std::optional<LastResultsOrder>();
  SettingFileValue<LastResults> read = read_last_results(env_names::last_results, *path);
  if (auto* error = std::get_if<SettingFileError>(&read)) return std::move(*error);
  return std::optional<LastResultsOrder>(LastResultsOrder{
      std::get<LastResults>(std::move(read)), switch_setting_on(env, env_names::last_failed_only)});
}

}  // namespace testrun
