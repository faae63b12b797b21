// The words of tzk's command line on their way to CLI11.
#include "driver/command_line.h"

#include <tzk/platform/output.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/commands.h"

namespace tzk::cli {

namespace {

// CLI11 reads more into a word than the shell gave it: "[a,b]" is the list of a and b, "[]" no
// word at all, "++" ends a command, a "--" after the words a command needs hands the rest to the
// level above, and "--as=" takes the next word for its value. So that every NAME, PATTERN, path
// and option value reaches its command as typed, each such word goes to CLI11 behind a mark
// that none of that sees, and every option takes the mark off (TakeOffMarks) before its checks
// and its variable see the word.
constexpr char kMark = '\x01';

std::string Marked(const std::string& word) { return kMark + word; }

bool IsHelpOrVersion(const std::string& arg) {
  return arg == "--help" || arg == "-h" || arg == "--version";
}

// The option `name` ("-q", "--exclude") of `level` or of a level above it, whose options are
// taken after its commands too (fallthrough); null when there is none.
const CLI::Option* FindOption(const CLI::App* level, const std::string& name) {
  for (const CLI::App* at = level; at != nullptr; at = at->get_parent()) {
    if (const CLI::Option* option = at->get_option_no_throw(name)) return option;
  }
  return nullptr;
}

// How many of the words after `option` CLI11 takes as its values whatever they are: none for a
// flag.
std::size_t ValuesTaken(const CLI::Option& option) {
  if (option.get_items_expected_max() == 0) return 0;
  return static_cast<std::size_t>(
      std::max(0, std::min(option.get_type_size_min(), option.get_items_expected_min())));
}

// The edits that turn `a` into `b`: a letter put in, left out or changed, or two letters side
// by side swapped ("biuld" is one swap from "build").
std::size_t EditDistance(const std::string& a, const std::string& b) {
  // Three rows of the table: the one before the last, the last and the one being filled.
  std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t changed = last[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, changed});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    std::swap(before, last);
    std::swap(last, row);
  }
  return last[b.size()];
}

// Of `known`, the name nearest to `word`, the first of equals, when it is within two edits and
// more than a guess (fewer edits than `word` has letters); empty when none is.
std::string Nearest(const std::string& word, const std::vector<std::string>& known) {
  std::string nearest;
  std::size_t best = std::min<std::size_t>(3, word.size());
  for (const std::string& name : known) {
    const std::size_t distance = EditDistance(word, name);
    if (distance < best) {
      best = distance;
      nearest = name;
    }
  }
  return nearest;
}

// The commands of `level`, by name, and "help", which stands for --help at every such level.
std::vector<std::string> CommandNames(const CLI::App& level) {
  std::vector<std::string> names;
  for (const CLI::App* command : level.get_subcommands({})) names.push_back(command->get_name());
  names.push_back("help");
  return names;
}

// The long options of `level` and of the levels above it, whose options it takes too, each
// as typed ("--long").
std::vector<std::string> LongOptions(const CLI::App& level) {
  std::vector<std::string> names;
  for (const CLI::App* at = &level; at != nullptr; at = at->get_parent()) {
    for (const CLI::Option* option : at->get_options()) {
      for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    }
  }
  return names;
}

// `kind` ("command", "option") `shown` is not known at `level`: one line of tzk's own, with the
// name meant when `word`, the last word of `shown`, is near one of `known`; then the usage.
void SayUnknown(const CLI::App& level, const char* kind, const std::string& shown,
                const std::string& word, const std::vector<std::string>& known) {
  const std::string nearest = Nearest(word, known);
  const std::string meant =
      nearest.empty()
          ? std::string()
          : "; did you mean " + shown.substr(0, shown.size() - word.size()) + nearest + "?";
  std::fprintf(stderr, "tzk: unknown %s '%s'%s\n%s", kind, platform::Escaped(shown).c_str(),
               platform::Escaped(meant).c_str(), UsageOf(level).c_str());
}

// A word CLI11 was not given a place for that names no option: it starts with "-", is not "-"
// alone, and is not a negative number. Values behind marks are none.
bool LooksLikeAnOption(const std::string& word) {
  return word.size() > 1 && word[0] == '-' &&
         std::isdigit(static_cast<unsigned char>(word[1])) == 0;
}

}  // namespace

std::string Formatter::make_option_usage(const CLI::Option* option) const {
  if (option->get_name() == "NAME FILE") return "NAME FILE [NAME FILE ...]";
  return CLI::Formatter::make_option_usage(option);
}
std::string Formatter::make_usage(const CLI::App* app, std::string name) const {
  const CLI::App* parent = app->get_parent();
  if (parent == nullptr || parent->get_name() != "lip") {
    return CLI::Formatter::make_usage(app, std::move(name));
  }
  const std::string value = app->get_name() == "text" ? "[TEXT]" : "[NAME]";
  return "Usage: " + name + " [OPTIONS] FILE " + value + "\n   or: " + name +
         " [OPTIONS] PACKAGE RESOURCE " + value + "\n";
}

std::optional<int> CheckCommands(CLI::App& app, std::vector<std::string>& args,
                                 const CLI::App** command, std::size_t* at) {
  *command = nullptr;
  CLI::App* level = &app;
  std::string path;   // the commands before `level`, each followed by a space
  std::string above;  // the names of the levels above `level`, for its usage line
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (IsHelpOrVersion(arg)) return std::nullopt;
    if (arg == "help" && level->get_subcommands({}).size() > 0) {
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
      args.push_back("--help");
      --i;
      continue;
    }
    if (arg.size() > 1 && arg[0] == '-') {
      const std::string name = arg.substr(0, arg.find('='));
      const CLI::Option* option = FindOption(level, name);
      if (option == nullptr) {
        SayUnknown(*level, "option", name, name, LongOptions(*level));
        return kUsage;
      }
      if (name.size() == arg.size()) i += ValuesTaken(*option);
      continue;
    }
    CLI::App* next = nullptr;
    for (CLI::App* candidate : level->get_subcommands({})) {
      if (candidate->get_name() == arg) next = candidate;
    }
    if (next == nullptr) {
      SayUnknown(*level, "command", path + arg, arg, CommandNames(*level));
      return kUsage;
    }
    if (next->get_subcommands({}).empty()) {  // CLI11 takes it from here
      *command = next;
      *at = i;
      return std::nullopt;
    }
    above += (above.empty() ? "" : " ") + level->get_name();
    level = next;
    path += arg + " ";
  }
  // No command: the usage of the level reached says which there are.
  std::fprintf(stderr, "%s", level->help(above).c_str());
  return kUsage;
}

void SayUsageError(const CLI::App& app, const CLI::App* command, const CLI::ParseError& error) {
  const CLI::App& level = command != nullptr ? *command : app;
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    // The words no option and no argument took; an option CLI11 does not know is among them as
    // typed (MarkValues left it unmarked), up to its "=".
    for (const std::string& word : app.remaining(true)) {
      if (!LooksLikeAnOption(word)) continue;
      const std::string name = word.substr(0, word.find('='));
      SayUnknown(level, "option", name, name, LongOptions(level));
      return;
    }
  }
  std::fprintf(stderr, "tzk: %s\n%s", Shown(error.what()).c_str(), UsageOf(level).c_str());
}

std::string UsageOf(const CLI::App& level) {
  std::string above;  // the names of the levels above, as help names `level` after them
  for (const CLI::App* at = level.get_parent(); at != nullptr; at = at->get_parent()) {
    above = at->get_name() + (above.empty() ? "" : " ") + above;
  }
  const std::string help = level.help(above);
  std::string usage;
  std::size_t begin = 0;
  while (begin < help.size()) {
    std::size_t end = help.find('\n', begin);
    if (end == std::string::npos) end = help.size();
    const std::string line = help.substr(begin, end - begin);
    if (line.rfind("Usage:", 0) == 0 || (!usage.empty() && line.rfind("   or:", 0) == 0)) {
      usage += line + "\n";
    } else if (!usage.empty()) {
      break;
    }
    begin = end + 1;
  }
  return usage;
}

std::string Shown(const std::string& said) {
  std::string shown;
  std::size_t begin = 0;
  while (begin < said.size()) {
    std::size_t end = said.find('\n', begin);
    if (end == std::string::npos) end = said.size();
    std::string line = said.substr(begin, end - begin);
    line.erase(std::remove(line.begin(), line.end(), kMark), line.end());
    shown += platform::Escaped(line);
    if (end < said.size()) shown += '\n';
    begin = end + 1;
  }
  return shown;
}

std::vector<std::string> MarkValues(const CLI::App& command, const std::vector<std::string>& args,
                                    std::size_t at) {
  std::vector<std::string> marked(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(at + 1));
  // The next `count` words as values of the option just passed on.
  auto takeValues = [&](std::size_t& i, std::size_t count) {
    for (; count > 0 && i + 1 < args.size(); --count) marked.push_back(Marked(args[++i]));
  };
  bool valuesOnly = false;
  for (std::size_t i = at + 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (valuesOnly || arg.size() < 2 || arg[0] != '-') {
      marked.push_back(Marked(arg));
    } else if (arg == "--") {
      valuesOnly = true;
    } else if (arg[1] == '-') {
      const std::size_t equals = arg.find('=');
      const std::string name = arg.substr(0, equals);
      const CLI::Option* option = FindOption(&command, name);
      if (option == nullptr || option->get_items_expected_max() == 0) {
        marked.push_back(arg);  // unknown, or a flag
        continue;
      }
      marked.push_back(name);
      std::size_t count = ValuesTaken(*option);
      if (equals != std::string::npos) {
        marked.push_back(Marked(arg.substr(equals + 1)));
        if (count > 0) --count;
      }
      takeValues(i, count);
    } else {
      // Short options, each a letter, together ("-qv"); one that takes a value takes the rest
      // of the word ("-j8"), or the next words.
      for (std::size_t letter = 1; letter < arg.size(); ++letter) {
        const std::string name = std::string("-") + arg[letter];
        const CLI::Option* option = FindOption(&command, name);
        if (option == nullptr) {
          marked.push_back("-" + arg.substr(letter));
          break;
        }
        marked.push_back(name);
        if (option->get_items_expected_max() == 0) continue;
        std::size_t count = ValuesTaken(*option);
        if (letter + 1 < arg.size()) {
          marked.push_back(Marked(arg.substr(letter + 1)));
          if (count > 0) --count;
        }
        takeValues(i, count);
        break;
      }
    }
  }
  return marked;
}

void TakeOffMarks(CLI::App& app) {
  for (CLI::Option* option : app.get_options()) {
    if (option->get_items_expected_max() == 0) continue;
    option->transform([](const std::string& word) {
      return !word.empty() && word[0] == kMark ? word.substr(1) : word;
    });
  }
  for (CLI::App* command : app.get_subcommands({})) TakeOffMarks(*command);
}

}  // namespace tzk::cli
