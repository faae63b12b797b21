// Every name, pattern, path and option value reaches its command as typed: brackets, commas,
// braces, "=", a leading "-" or a "--" after "--" are the word itself, never a list of words, no
// word at all, or the end of the command.
#include <gtest/gtest.h>
#include <tzk/tzk.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "tests/support/raw_package.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

RunResult Tzk(const std::vector<std::string>& args) { return RunProgram(TZK_PATH, args); }

// Each is the name of a resource of p.tzk, and the path of a file or directory in the tests that
// take paths; x, a and b, resources too, are what a list of words would have made of some.
const std::vector<std::string> kNames = {"[x]", "[a,b]", "a,b", "{x}", "x=y", "--",
                                         "-x",  "[",     "]",   "[]",  "++"};

// What the resource or file of `name` holds.
std::string Held(const std::string& name) { return "<" + name + ">"; }

// x, a, b and every one of kNames, each holding Bytes of its name.
Files Everything() {
  Files files = {{"x", Held("x")}, {"a", Held("a")}, {"b", Held("b")}};
  for (const std::string& name : kNames) files.emplace_back(name, Held(name));
  return files;
}

std::string PackageOf(const Files& files) {
  std::string data;
  std::vector<RawEntry> entries;
  for (const auto& [name, bytes] : files) {
    entries.push_back(
        {name, static_cast<std::int32_t>(data.size()), static_cast<std::int32_t>(bytes.size())});
    data += bytes;
  }
  return RawPackage(data, entries);
}

// The resources of the package at `path`, in directory order, with their bytes.
Files Resources(const std::string& path) {
  Result<Package> opened = Package::Open(path);
  if (!opened) {
    ADD_FAILURE() << "cannot open " << path;
    return {};
  }
  Files files;
  for (const Entry& entry : opened.value().Entries()) {
    files.emplace_back(entry.name.str(), opened.value().Read(entry).value());
  }
  return files;
}

Files Sorted(Files files) {
  std::sort(files.begin(), files.end());
  return files;
}

// What excluding NAME leaves: everything but the resources `tzk list p.tzk -- NAME` names, for a
// glob; for a word, everything but the resource of that name (p.tzk's names hold no "/").
Files AllBut(const std::string& pattern) {
  const bool glob = pattern.find_first_of("*?[") != std::string::npos;
  const std::vector<std::string> selected =
      glob ? Lines(Tzk({"list", "p.tzk", "--", pattern}).output)
           : std::vector<std::string>{pattern};
  Files left;
  for (const auto& file : Everything()) {
    if (std::find(selected.begin(), selected.end(), file.first) == selected.end()) {
      left.push_back(file);
    }
  }
  return left;
}

// p.tzk; one.tzk with x alone; none.tzk with nothing; new.txt; tree/ with a file of every name
// of p.tzk; h.lip.
void WriteFixture() {
  WriteFile("p.tzk", PackageOf(Everything()));
  WriteFile("one.tzk", PackageOf({{"x", Held("x")}}));
  WriteFile("none.tzk", PackageOf({}));
  WriteFile("new.txt", "new");
  for (const auto& [name, bytes] : Everything()) WriteFile(fs::path("tree") / name, bytes);
  WriteFile("h.lip", ReadFile(TZK_SOURCE_DIR "/examples/assets/speech/hello.lip"));
}

struct Row {
  const char* what;
  // "@" in a word stands for the name; a word "--?" for a "--" that a name starting with "-"
  // needs before it, given once without it for the other names.
  std::vector<std::string> args;
  std::function<void(const std::string& name, const RunResult& run)> check;
  std::function<void(const std::string& name)> setup = [](const std::string&) {};
};

// A row in a test's name and its failures: what it runs.
void PrintTo(const Row& row, std::ostream* out) { *out << row.what; }

std::vector<std::string> Expand(const std::vector<std::string>& args, const std::string& name,
                                bool separator) {
  std::vector<std::string> out;
  for (std::string arg : args) {
    if (arg == "--?") {
      if (separator) out.push_back("--");
      continue;
    }
    if (const std::size_t at = arg.find('@'); at != std::string::npos) arg.replace(at, 1, name);
    out.push_back(arg);
  }
  return out;
}

void Succeeded(const RunResult& run) { EXPECT_EQ(run.exitCode, 0) << run.error; }

// Files as every name of p.tzk would have them, `name` holding `bytes`.
Files With(const std::string& name, const std::string& bytes) {
  Files files = Everything();
  for (auto& file : files) {
    if (file.first == name) file.second = bytes;
  }
  return files;
}

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"cat NAME",
       {"cat", "p.tzk", "--?", "@"},
       [](const std::string& name, const RunResult& run) {
         Succeeded(run);
         EXPECT_EQ(run.output, Held(name));
       }},
      {"list PATTERN",
       {"list", "none.tzk", "--?", "@"},
       [](const std::string& name, const RunResult& run) {
         EXPECT_EQ(run.exitCode, 1);
         EXPECT_EQ(run.error, "tzk: no resource matches: " + name + "\n");
       }},
      {"list --exclude PATTERN",
       {"list", "p.tzk", "--exclude", "@"},
       [](const std::string& name, const RunResult& run) {
         Succeeded(run);
         std::string expected;
         for (const auto& file : AllBut(name)) expected += file.first + "\n";
         EXPECT_EQ(run.output, expected);
       }},
      {"extract PATTERN",
       {"extract", "none.tzk", "out", "--?", "@"},
       [](const std::string& name, const RunResult& run) {
         EXPECT_EQ(run.exitCode, 1);
         EXPECT_EQ(run.error, "tzk: no resource matches: " + name + "\n");
         EXPECT_FALSE(fs::exists("out"));
       }},
      {"extract --exclude=PATTERN",
       {"extract", "p.tzk", "out", "-q", "--exclude=@"},
       [](const std::string& name, const RunResult& run) {
         Succeeded(run);
         EXPECT_EQ(TreeContents("out"), Sorted(AllBut(name)));
       }},
      {"extract DESTDIR --as NAME",
       {"extract", "-q", "--first", "--as", "@", "p.tzk", "--?", "@", "x"},
       [](const std::string& name, const RunResult& run) {
         Succeeded(run);
         EXPECT_EQ(TreeContents(name), (Files{{name, Held("x")}}));
       },
       // There already: a DESTDIR that does not exist and names a resource is refused.
       [](const std::string& name) { fs::create_directory(name); }},
      {"build PACKAGE DIR --exclude PATTERN",
       {"build", "-q", "--exclude", "@", "--?", "@", "tree"},
       [](const std::string& name, const RunResult& run) {
         Succeeded(run);
         EXPECT_EQ(Sorted(Resources(name)), Sorted(AllBut(name)));
       }},
      {"build DIR",
       {"build", "-q", "o.tzk", "--?", "@"},
       [](const std::string&, const RunResult& run) {
         Succeeded(run);
         EXPECT_EQ(Resources("o.tzk"), (Files{{"f", "f"}}));
       },
       [](const std::string& name) { WriteFile(fs::path(name) / "f", "f"); }},
      {"replace NAME FILE",
       {"replace", "--output", "o.tzk", "p.tzk", "--?", "@", "new.txt"},
       [](const std::string& name, const RunResult& run) {
         Succeeded(run);
         EXPECT_EQ(Resources("o.tzk"), With(name, "new"));
       }},
      {"replace --output TARGET --backup BACKUP",
       {"replace", "p.tzk", "x", "new.txt", "--output", "@", "--backup", "@.b"},
       [](const std::string& name, const RunResult& run) {
         Succeeded(run);
         EXPECT_EQ(Resources(name), With("x", "new"));
         EXPECT_EQ(Resources(name + ".b"), (Files{{"x", Held("x")}}));
       }},
      {"add NAME FILE",
       {"add", "--output", "o.tzk", "one.tzk", "--?", "@", "new.txt"},
       [](const std::string& name, const RunResult& run) {
         Succeeded(run);
         EXPECT_EQ(Resources("o.tzk"), (Files{{"x", Held("x")}, {name, "new"}}));
       }},
      {"add --dir DIR --prefix P",
       {"add", "one.tzk", "--dir", "@", "--prefix", "@", "--output", "o.tzk"},
       [](const std::string& name, const RunResult& run) {
         Succeeded(run);
         EXPECT_EQ(Resources("o.tzk"), (Files{{"x", Held("x")}, {name + "/f", "f"}}));
       },
       [](const std::string& name) { WriteFile(fs::path(name) / "f", "f"); }},
      {"remove NAME",
       {"remove", "--output", "o.tzk", "p.tzk", "--?", "@"},
       [](const std::string& name, const RunResult& run) {
         Succeeded(run);
         Files left = Everything();
         left.erase(std::find(left.begin(), left.end(), std::make_pair(name, Held(name))));
         EXPECT_EQ(Resources("o.tzk"), left);
       }},
      {"rename OLD NEW",
       {"rename", "--output", "o.tzk", "p.tzk", "--?", "@", "renamed"},
       [](const std::string& name, const RunResult& run) {
         Succeeded(run);
         Files renamed = Everything();
         for (auto& file : renamed) {
           if (file.first == name) file.first = "renamed";
         }
         EXPECT_EQ(Resources("o.tzk"), renamed);
       }},
      {"rename NEW",
       {"rename", "--output", "o.tzk", "one.tzk", "--?", "x", "@"},
       [](const std::string& name, const RunResult& run) {
         Succeeded(run);
         EXPECT_EQ(Resources("o.tzk"), (Files{{name, Held("x")}}));
       }},
      {"restore PACKAGE BACKUP",
       {"restore", "--?", "@", "@.b"},
       [](const std::string& name, const RunResult& run) {
         Succeeded(run);
         EXPECT_EQ(Resources(name), (Files{{"x", "old"}}));
       },
       [](const std::string& name) {
         WriteFile(name, PackageOf({{"x", Held("x")}}));
         WriteFile(name + ".b", PackageOf({{"x", "old"}}));
       }},
      {"diff A B",
       {"diff", "--?", "@", "one.tzk"},
       [](const std::string&, const RunResult& run) {
         Succeeded(run);
         EXPECT_EQ(run.output, "");
       },
       [](const std::string& name) {
         WriteFile(name, PackageOf({{"x", Held("x")}}));
       }},
      {"which PACKAGE",
       {"which", "--?", "@", "0"},
       [](const std::string&, const RunResult& run) {
         Succeeded(run);
         EXPECT_EQ(run.output, "x\n");
       },
       [](const std::string& name) {
         WriteFile(name, PackageOf({{"x", Held("x")}}));
       }},
      {"verify PACKAGE",
       {"verify", "--?", "@"},
       [](const std::string& name, const RunResult& run) {
         Succeeded(run);
         EXPECT_EQ(run.error, "No problems found: " + name + "\n");
       },
       [](const std::string& name) {
         WriteFile(name, PackageOf({{"x", Held("x")}}));
       }},
      {"lip text FILE",
       {"lip", "text", "--?", "@"},
       [](const std::string&, const RunResult& run) {
         Succeeded(run);
         EXPECT_EQ(run.output, "Hello there\n");
       },
       [](const std::string& name) { WriteFile(name, ReadFile("h.lip")); }},
      {"lip text FILE TEXT",
       {"lip", "text", "h.lip", "--?", "@"},
       [](const std::string& name, const RunResult& run) {
         Succeeded(run);
         EXPECT_EQ(Tzk({"lip", "text", "h.lip"}).output, name + "\n");
       }},
      {"lip speaker FILE NAME",
       {"lip", "speaker", "h.lip", "--?", "@"},
       [](const std::string& name, const RunResult& run) {
         Succeeded(run);
         EXPECT_EQ(Tzk({"lip", "speaker", "h.lip"}).output, name + "\n");
       }},
  };
  return rows;
}

// The row's words as a test's name: its letters, the rest as "_".
std::string TestName(const testing::TestParamInfo<Row>& info) {
  std::string name = info.param.what;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class AsTypedTest : public testing::TestWithParam<Row> {};

TEST_P(AsTypedTest, EveryNameReachesTheCommand) {
  const Row& row = GetParam();
  const bool hasSeparator = std::find(row.args.begin(), row.args.end(), "--?") != row.args.end();
  for (const std::string& name : kNames) {
    for (const bool separator : {false, true}) {
      if (separator ? !hasSeparator : hasSeparator && name[0] == '-') continue;
      const std::vector<std::string> args = Expand(row.args, name, separator);
      SCOPED_TRACE(testing::PrintToString(args));
      ScratchDir scratch;
      WriteFixture();
      row.setup(name);
      row.check(name, Tzk(args));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, AsTypedTest, testing::ValuesIn(Rows()), TestName);

// A "--" ends the options however many words the command has had before it; after it, every
// word is a name, another "--" too.
TEST(ArgumentsTest, AfterTheSeparatorEveryWordIsAName) {
  ScratchDir scratch;
  WriteFixture();
  const RunResult cat = Tzk({"cat", "p.tzk", "x", "--", "--", "-x", "--help", "++"});
  EXPECT_EQ(cat.exitCode, 1);
  EXPECT_EQ(cat.output, Held("x") + Held("--") + Held("-x") + Held("++"));
  EXPECT_EQ(cat.error, "tzk: no resource named: --help\n");
}

}  // namespace
}  // namespace tzk::test
