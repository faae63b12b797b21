// The words of tzk's command line on their way to CLI11, which parses them (parse.h): which
// command they name, checked level by level, and every value behind a mark that keeps CLI11 from
// reading more into it than the shell gave it.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tzk::cli {

// The usage line shows that replace takes pairs, as many as wanted, and the two forms of the lip
// commands: a lip file and its value, or a package, the lip file in it, and its value.
class Formatter : public CLI::Formatter {
 public:
  std::string make_option_usage(const CLI::Option* option) const override;
  std::string make_usage(const CLI::App* app, std::string name) const override;
};

// CLI11 says only "A subcommand is required" of a word that names no command, or of an option
// that the level before the commands does not know. This walks the levels that hold commands
// and says which word is wrong, with the name it is nearest to when one is within two edits,
// and the usage line of its level. "help" at such a level stands for --help of
// what follows it. Returns the exit status when the command line cannot run; else
// `*command` is the command that runs and `*at` the index of its word in `args`, or `*command`
// is null when help or the version was asked for before it.
std::optional<int> CheckCommands(CLI::App& app, std::vector<std::string>& args,
                                 const CLI::App** command, std::size_t* at);

// The words after the word of `command` (at `at`) as CLI11 is to have them: the options as they
// are, each with its values behind marks ("--as=x" becomes "--as" and the marked x), the
// others marked, and after the first "--" every word marked and the "--" itself dropped. A word
// that starts with "-" but names no option stays as it is, for CLI11 to refuse, or to take as a
// number.
std::vector<std::string> MarkValues(const CLI::App& command, const std::vector<std::string>& args,
                                    std::size_t at);

// Every option of `app` and of its commands that takes values takes the mark of MarkValues off
// each, first of all its checks.
void TakeOffMarks(CLI::App& app);

// A usage error CLI11 found in the words of `command` (null: before any command): one line of
// tzk's own, "tzk: " and what CLI11 says, or of an option it does not know, which it is and the
// nearest option meant; then the usage line of `command`.
void SayUsageError(const CLI::App& app, const CLI::App* command, const CLI::ParseError& error);

// The usage line of `level` (two for the lip commands), as CLI11's help begins with it.
std::string UsageOf(const CLI::App& level);

// What CLI11 says of a command line, each line shown as messages show names (it quotes the
// words it refuses), without the marks of MarkValues.
std::string Shown(const std::string& said);

}  // namespace tzk::cli
