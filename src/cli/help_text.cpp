/*
 * Builds usage lines and help pages as plain strings from command definitions. The full page
 * describes the last command of the path: its about text, then the usage line, then three lists of
 * rows handed to one layout routine, which lines up the descriptions and drops a section without
 * rows. The row builders only turn definitions into entry and description pairs, so spacing and
 * wrapping are settled in one place. Nothing is kept between calls.
 */
#include "cli/help_text.h"

#include <algorithm>
#include <vector>

namespace tovra::cli {
namespace {

constexpr std::size_t text_width = 100;
constexpr std::size_t widest_wrapped_indent = 60;  // beyond this, descriptions run on unwrapped

// One line of a help section: the entry and its description.
struct HelpRow {
  std::string entry;
  std::string description;
};

// The brackets follow `required` and the dots follow `list`: a required ID gives "<ID>", an
// optional one "[ID]", and an optional list SUMMARY "[SUMMARY]...".
std::string positional_entry(const ArgumentDef& argument) {
  std::string entry;
  entry += argument.required ? '<' : '[';
  entry += argument.placeholder;
  entry += argument.required ? '>' : ']';
  if (argument.list) entry += "...";
  return entry;
}

std::string option_entry(const ArgumentDef& argument) {
  std::string entry;
  if (argument.short_name != '\0') {
    entry += '-';
    entry += argument.short_name;
    entry += ", ";
  } else {
    // Four blanks are as wide as "-m, ", so the long names line up whether or not an option has a
    // short one.
    entry += "    ";
  }
  entry += "--";
  entry += argument.long_name;
  if (argument.form == ArgumentForm::Option) {
    entry += " <";
    entry += argument.placeholder;
    entry += '>';
  }
  return entry;
}

// The help text, followed by the default unless the help text already states one.
std::string argument_description(const ArgumentDef& argument) {
  std::string description(argument.help);
  if (argument.default_value != nullptr && description.find("default:") == std::string::npos) {
    if (!description.empty()) description += ' ';
    description += "[default: ";
    description += argument.default_value;
    description += ']';
  }
  return description;
}

// Appends `text` word-wrapped: the first line continues the current one, at
// column `indent`; later lines start with `indent` blanks.
void append_wrapped(std::string& out, std::string_view text, std::size_t indent) {
  // Returning here also keeps the unsigned subtraction below from wrapping around. At the widest
  // wrapped indent, 60, there are still 40 columns of room.
  if (indent > widest_wrapped_indent) {
    out += text;
    return;
  }
  const std::size_t room = text_width - indent;
  std::size_t column = 0;
  while (!text.empty()) {
    const std::size_t word_end = std::min(text.find(' '), text.size());
    const std::string_view word = text.substr(0, word_end);
    // The 1 stands for the blank before the word. With indent 14 the room is 86: at column 80 a
    // word of 5 bytes still fits, one of 6 starts a new line. A word longer than the room is never
    // split.
    if (column != 0 && column + 1 + word.size() > room) {
      out += '\n';
      out.append(indent, ' ');
      column = 0;
    } else if (column != 0) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    // The last word has no blank after it, so the minimum keeps the removal from running past the
    // end of the text.
    text.remove_prefix(std::min(word_end + 1, text.size()));
  }
}

void append_section(std::string& out, std::string_view title, const std::vector<HelpRow>& rows) {
  if (rows.empty()) return;
  std::size_t entry_width = 0;
  for (const HelpRow& row : rows) entry_width = std::max(entry_width, row.entry.size());
  out += '\n';
  out += title;
  out += ":\n";
  for (const HelpRow& row : rows) {
    out += "  ";
    out += row.entry;
    if (!row.description.empty()) {
      // `entry_width` is the longest entry of the section, so the subtraction cannot go below
      // zero. If that entry has 10 bytes, descriptions start after 2 + 10 + 2 = 14 columns, which
      // is also the indent of wrapped lines.
      out.append(entry_width - row.entry.size() + 2, ' ');
      append_wrapped(out, row.description, 2 + entry_width + 2);
    }
    out += '\n';
  }
}

std::vector<HelpRow> command_rows(const CommandDef& command) {
  std::vector<HelpRow> rows;
  for (const CommandDef& sub : command.subcommands) {
    if (!sub.hidden) rows.push_back({std::string(sub.name), std::string(sub.about)});
  }
  // The built-in help command is listed as soon as there are subcommands, even if all of them are
  // hidden.
  if (!command.subcommands.empty()) {
    rows.push_back({std::string(help_subcommand_def.name), std::string(help_subcommand_def.about)});
  }
  return rows;
}

std::vector<HelpRow> argument_rows(const CommandDef& command) {
  std::vector<HelpRow> rows;
  for (const ArgumentDef& argument : command.arguments) {
    if (argument.form == ArgumentForm::Positional) {
      rows.push_back({positional_entry(argument), argument_description(argument)});
    }
  }
  return rows;
}

std::vector<HelpRow> option_rows(const CommandDef& command) {
  std::vector<HelpRow> rows;
  for (const ArgumentDef& argument : command.arguments) {
    if (argument.form != ArgumentForm::Positional) {
      rows.push_back({option_entry(argument), argument_description(argument)});
    }
  }
  rows.push_back({option_entry(help_flag_def), std::string(help_flag_def.help)});
  // The matcher accepts the version flag under this same condition; keep the two in step.
  if (!command.version.empty()) {
    rows.push_back({option_entry(version_flag_def), std::string(version_flag_def.help)});
  }
  return rows;
}

}  // namespace

std::string usage_line(std::string_view program, CommandPath path) {
  std::string usage = "Usage: ";
  usage += program;
  // Starts at 1 because `program` already stands for the root at index 0.
  for (std::size_t i = 1; i < path.size(); ++i) {
    usage += ' ';
    usage += path[i]->name;
  }
  if (path.empty()) return usage;

  const CommandDef& command = *path.back();
  // Only declared arguments count: the help flag that option_rows adds does not bring in
  // "[OPTIONS]".
  const bool has_options =
      std::any_of(command.arguments.begin(), command.arguments.end(),
                  [](const ArgumentDef& a) { return a.form != ArgumentForm::Positional; });
  if (has_options) usage += " [OPTIONS]";
  for (const ArgumentDef& argument : command.arguments) {
    if (argument.form == ArgumentForm::Positional) {
      usage += ' ';
      usage += positional_entry(argument);
    }
  }
  if (!command.subcommands.empty()) usage += command.needs_subcommand ? " <COMMAND>" : " [COMMAND]";
  return usage;
}

std::string help_text(std::string_view program, CommandPath path) {
  std::string out;
  if (path.empty()) return out;
  const CommandDef& command = *path.back();
  if (!command.about.empty()) {
    append_wrapped(out, command.about, 0);
    out += "\n\n";
  }
  out += usage_line(program, path);
  out += '\n';
  append_section(out, "Commands", command_rows(command));
  append_section(out, "Arguments", argument_rows(command));
  append_section(out, "Options", option_rows(command));
  return out;
}

}  // namespace tovra::cli
