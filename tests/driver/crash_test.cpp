// The tzk process killed in the middle of rewrites, and several tzk processes rewriting from one
// working directory at once: whatever happens, every package is whole at its path, the old one
// or the new one, and what a killed run leaves beside it is removed by the next rewrite of that
// package or by `tzk recover`.
#include <gtest/gtest.h>
#include <tzk/package/ostrane_tzk.h>
#include <tzk/tzk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <sstream>
#include <thread>

#include "tests/support/support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tzk::test {
namespace {

#ifndef _WIN32
// Starts tzk with `args`, its output sent to `log` (or dropped).
pid_t StartTzk(const std::vector<std::string>& args, const std::string& log = "/dev/null") {
  std::vector<std::string> all = {TZK_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(out, 1);
    dup2(out, 2);
    execv(TZK_PATH, argv.data());
    _exit(127);
  }
  return pid;
}

// The exit status, or 128 + the signal that ended it.
int WaitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunTzk(const std::vector<std::string>& args) { return WaitFor(StartTzk(args)); }

// When to kill a run: at a random moment of the time a whole run took. A run that completes
// before the kill (the machine was busier when that time was taken) makes the window shorter, so
// that a test which goes on until it has its kills ends on a loaded machine too.
class KillWindow {
 public:
  KillWindow(std::chrono::steady_clock::duration whole, std::uint32_t seed)
      : micros_(std::chrono::duration_cast<std::chrono::microseconds>(whole).count()),
        random_(seed) {}

  // Kills `pid` at a random moment of the window; whether the kill is what ended it.
  bool Kill(pid_t pid) {
    std::this_thread::sleep_for(std::chrono::microseconds(
        std::uniform_int_distribution<std::int64_t>(0, micros_)(random_)));
    kill(pid, SIGKILL);
    if (WaitFor(pid) == 128 + SIGKILL) return true;
    micros_ = micros_ * 2 / 3;
    return false;
  }

 private:
  std::int64_t micros_;
  std::mt19937 random_;
};

// "pkg.tzk" of two resources of 48 MiB and a small one, from "data", and "new-a", 40 MiB, to
// replace a.bin with: a rewrite takes long enough to be killed at many moments of it.
void WritePackageOfTwoLargeResources() {
  WriteFile("data/a.bin", Patterned(48 << 20, 1));
  WriteFile("data/b.bin", Patterned(48 << 20, 2));
  WriteFile("data/small/c.txt", "a small resource");
  WriteFile("new-a", Patterned(40 << 20, 3));
  OstraneTzk package;
  ASSERT_TRUE(package.BuildTzk("pkg.tzk", "data"));
}

// After a kill of a tzk rewrite in place of `file`: it is `before` or `after` at its path,
// nothing is in the working directory, and at most one staged file stands beside it, which
// `clear` (a recover, or the next rewrite, run by tzk with the status given) removes.
void CheckKilledRewrite(const std::string& file, const std::string& before,
                        const std::string& after, const std::vector<std::string>& clear) {
  const std::string now = ReadFile(file);
  EXPECT_TRUE(now == before || now == after);
  EXPECT_FALSE(fs::exists("tmp.tzk"));
  EXPECT_FALSE(fs::exists("tmp.tzk.note"));
  EXPECT_FALSE(fs::exists("liptmp.lip"));
  const std::size_t staged = StagedBeside(file);
  EXPECT_LE(staged, 1u);
  const int status = WaitFor(StartTzk(clear));
  // A recover with nothing to do says so; a rewrite always completes.
  EXPECT_EQ(status, clear[0] == "recover" && staged == 0 ? 1 : 0);
  EXPECT_EQ(StagedBeside(file), 0u);
  EXPECT_TRUE(ReadFile(file) == now || clear[0] != "recover");
}

// The staged files of a killed run in the working directory (a backup's), which recover leaves
// to the user.
void RemoveStagedFiles() {
  std::error_code ignored;
  for (const auto& e : fs::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    if (name.find(".part") != std::string::npos) fs::remove(e.path(), ignored);
  }
}

#endif

TEST(CrashTest, KilledRewritesLeaveThePackageWholeAtItsPath) {
#ifdef _WIN32
  GTEST_SKIP() << "kills a process with SIGKILL";
#else
  ScratchDir scratch;
  ASSERT_NO_FATAL_FAILURE(WritePackageOfTwoLargeResources());
  const std::string original = ReadFile("pkg.tzk");
  // What a whole replace and a whole restore write.
  ASSERT_EQ(RunTzk({"replace", "pkg.tzk", "a.bin", "new-a", "--backup", "a.bak"}), 0);
  const std::string replaced = ReadFile("pkg.tzk");
  const std::string backup = ReadFile("a.bak");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunTzk({"restore", "pkg.tzk", "a.bak"}), 0);
  const auto whole = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(ReadFile("pkg.tzk") == original);

  KillWindow window(whole, 20261222);
  int rounds = 0;
  int killed = 0;
  constexpr int kKills = 8;
  for (; killed < kKills && rounds < 3 * kKills; ++rounds) {
    const int round = rounds;
    const bool restoring = round % 2 == 1;
    SCOPED_TRACE((restoring ? "restore, round " : "replace, round ") + std::to_string(round));
    const std::string& before = restoring ? replaced : original;
    const std::string& after = restoring ? original : replaced;
    WriteFile("pkg.tzk", before);
    WriteFile("a.bak", backup);
    const pid_t pid =
        restoring ? StartTzk({"restore", "pkg.tzk", "a.bak"})
                  : StartTzk({"replace", "pkg.tzk", "a.bin", "new-a", "--backup", "other.bak"});
    killed += window.Kill(pid);
    // Every other round the next rewrite clears what the killed one left, else recover does.
    CheckKilledRewrite("pkg.tzk", before, after,
                       round % 4 < 2 ? std::vector<std::string>{"recover", "pkg.tzk"}
                                     : std::vector<std::string>{"compact", "pkg.tzk"});
    std::error_code ignored;
    fs::remove("other.bak", ignored);
    RemoveStagedFiles();
  }
  EXPECT_EQ(killed, kKills);
  std::printf("kills: %d of %d rewrites\n", killed, rounds);
#endif
}

// tzk replace --patch killed at any moment: the package at its path opens as the old one or the
// new one, every resource whole, and verify finds nothing but notes; nothing is left beside it.
TEST(CrashTest, KilledPatchesLeaveTheOldPackageOrTheNew) {
#ifdef _WIN32
  GTEST_SKIP() << "kills a process with SIGKILL";
#else
  ScratchDir scratch;
  ASSERT_NO_FATAL_FAILURE(WritePackageOfTwoLargeResources());
  const std::string original = ReadFile("pkg.tzk");
  const auto contents = [](const std::string& path) {
    std::string all;
    Result<Package> opened = Package::Open(path);
    if (!opened) return std::string("(not a package)");
    for (const Entry& entry : opened.value().Entries()) {
      Result<std::string> bytes = opened.value().Read(entry);
      all += entry.name + "=" + (bytes ? bytes.value() : "(error)") + ";";
    }
    return all;
  };
  const std::string before = contents("pkg.tzk");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunTzk({"replace", "pkg.tzk", "a.bin", "new-a", "--patch", "--backup", "a.bak"}), 0);
  const auto whole = std::chrono::steady_clock::now() - started;
  const std::string after = contents("pkg.tzk");
  ASSERT_NE(before, after);

  KillWindow window(whole, 20261223);
  int rounds = 0;
  int killed = 0;
  int old = 0;
  int cutShort = 0;
  constexpr int kKills = 8;
  for (; killed < kKills && rounds < 3 * kKills; ++rounds) {
    SCOPED_TRACE("round " + std::to_string(rounds));
    WriteFile("pkg.tzk", original);
    const pid_t pid =
        StartTzk({"replace", "pkg.tzk", "a.bin", "new-a", "--patch", "--backup", "other.bak"});
    killed += window.Kill(pid);
    const std::string now = contents("pkg.tzk");
    EXPECT_TRUE(now == before || now == after);
    if (now == before) ++old;
    // Killed while the patch was writing: the old package, with the space the patch had taken.
    if (now == before && fs::file_size("pkg.tzk") != original.size()) ++cutShort;
    for (const Problem& problem : Verify("pkg.tzk")) EXPECT_TRUE(IsNote(problem));
    EXPECT_FALSE(fs::exists("tmp.tzk"));
    std::error_code ignored;
    fs::remove("other.bak", ignored);
    RemoveStagedFiles();
  }
  EXPECT_EQ(killed, kKills);
  std::printf("patch kills: %d of %d, the old package left: %d (%d of them cut short)\n", killed,
              rounds, old, cutShort);
#endif
}

// tzk add, remove and rename killed at any moment: the package is whole at its path, before or
// after the edit, and what the run left beside it goes with the next recover.
TEST(CrashTest, KilledEditsLeaveThePackageWholeAtItsPath) {
#ifdef _WIN32
  GTEST_SKIP() << "kills a process with SIGKILL";
#else
  ScratchDir scratch;
  WriteFile("data/a.bin", Patterned(40 << 20, 5));
  WriteFile("data/b.bin", Patterned(40 << 20, 6));
  WriteFile("new-c", Patterned(24 << 20, 7));
  {
    OstraneTzk package;
    ASSERT_TRUE(package.BuildTzk("pkg.tzk", "data"));
  }
  const std::string original = ReadFile("pkg.tzk");
  const std::vector<std::vector<std::string> > edits = {
      {"add", "pkg.tzk", "c.bin", "new-c"},
      {"remove", "pkg.tzk", "a.bin", "--backup", "removed.tzk"},
      {"rename", "pkg.tzk", "b.bin", "sub/b.bin"},
  };
  // What each whole edit writes, and how long it takes.
  std::vector<std::string> afters;
  std::vector<KillWindow> windows;
  for (const auto& edit : edits) {
    WriteFile("pkg.tzk", original);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(RunTzk(edit), 0);
    windows.emplace_back(std::chrono::steady_clock::now() - started, 20261224 + windows.size());
    afters.push_back(ReadFile("pkg.tzk"));
    ASSERT_FALSE(afters.back() == original);
  }
  std::error_code ignored;
  fs::remove("removed.tzk", ignored);

  int rounds = 0;
  int killed = 0;
  constexpr int kKills = 9;
  for (; killed < kKills && rounds < 3 * kKills; ++rounds) {
    const int round = rounds;
    const std::size_t which = static_cast<std::size_t>(round) % edits.size();
    SCOPED_TRACE(edits[which][0] + ", round " + std::to_string(round));
    WriteFile("pkg.tzk", original);
    const pid_t pid = StartTzk(edits[which]);
    killed += windows[which].Kill(pid);
    CheckKilledRewrite("pkg.tzk", original, afters[which], {"recover", "pkg.tzk"});
    fs::remove("removed.tzk", ignored);
    RemoveStagedFiles();
  }
  EXPECT_EQ(killed, kKills);
  std::printf("edit kills: %d of %d edits\n", killed, rounds);
#endif
}

// tzk lip killed at any moment: the lip file is whole at its path, before or after, and what
// the run left beside it goes with the next recover.
TEST(CrashTest, KilledLipRewritesLeaveTheFileWholeAtItsPath) {
#ifdef _WIN32
  GTEST_SKIP() << "kills a process with SIGKILL";
#else
  ScratchDir scratch;
  const std::string before =
      ReadFile(TZK_SOURCE_DIR "/examples/assets/speech/hello.lip") + Patterned(12 << 20, 4) + "\n";
  WriteFile("x.lip", before);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunTzk({"lip", "text", "x.lip", "New words"}), 0);
  const auto whole = std::chrono::steady_clock::now() - started;
  const std::string after = ReadFile("x.lip");
  ASSERT_NE(after, before);

  KillWindow window(whole, 20261223);
  int rounds = 0;
  int killed = 0;
  constexpr int kKills = 8;
  for (; killed < kKills && rounds < 3 * kKills; ++rounds) {
    SCOPED_TRACE("round " + std::to_string(rounds));
    WriteFile("x.lip", before);
    const pid_t pid = StartTzk({"lip", "text", "x.lip", "New words"});
    killed += window.Kill(pid);
    CheckKilledRewrite("x.lip", before, after, {"recover", "x.lip"});
  }
  EXPECT_EQ(killed, kKills);
  std::printf("lip kills: %d of %d rewrites\n", killed, rounds);
#endif
}

// `tzk extract` killed at random moments, 30 times, each time into an empty destination: every file
// under a resource's name is the whole resource, nothing but staged files of them is there besides,
// and the next extraction into the same place removes those and completes the tree.
TEST(CrashTest, KilledExtractionsLeaveNoShortFile) {
#ifdef _WIN32
  GTEST_SKIP() << "kills a process with SIGKILL";
#else
  ScratchDir scratch;
  for (int i = 0; i < 4; ++i) {
    WriteFile("data/d" + std::to_string(i % 2) + "/big" + std::to_string(i) + ".bin",
              Patterned(24 << 20, i));
  }
  WriteFile("data/small.txt", "a small resource");
  WriteFile("data/d0/s/tiny.txt", "tiny");
  {
    OstraneTzk package;
    ASSERT_TRUE(package.BuildTzk("pkg.tzk", "data"));
  }
  const auto tree = TreeContents("data");
  fs::create_directory("whole");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunTzk({"extract", "pkg.tzk", "whole"}), 0);
  const auto whole = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(TreeContents("whole") == tree);

  KillWindow window(whole, 20261223);
  int rounds = 0;
  int killed = 0;
  int staged = 0;
  int complete = 0;
  constexpr int kKills = 30;
  for (; killed < kKills && rounds < 3 * kKills; ++rounds) {
    SCOPED_TRACE("round " + std::to_string(rounds));
    const std::string dest = "out" + std::to_string(rounds);
    fs::create_directory(dest);
    const pid_t pid = StartTzk({"extract", "pkg.tzk", dest});
    killed += window.Kill(pid);
    std::size_t found = 0;
    for (const auto& [name, bytes] : TreeContents(dest)) {
      const auto resource = std::find_if(tree.begin(), tree.end(),
                                         [&](const auto& file) { return file.first == name; });
      if (resource != tree.end()) {
        ++found;
        EXPECT_TRUE(bytes == resource->second) << name << " is " << bytes.size() << " bytes";
        continue;
      }
      // NAME.partPID-XXXXXXXX of a resource, PID the one killed.
      const std::string stem = name.substr(0, name.rfind(".part"));
      EXPECT_EQ(name, stem + ".part" + std::to_string(pid) + name.substr(name.size() - 9));
      EXPECT_TRUE(std::any_of(tree.begin(), tree.end(), [&](const auto& file) {
        return file.first == stem;
      })) << name;
      ++staged;
    }
    complete += found == tree.size();
    ASSERT_EQ(RunTzk({"extract", "pkg.tzk", dest}), 0);
    EXPECT_TRUE(TreeContents(dest) == tree);
    fs::remove_all(dest);
  }
  EXPECT_EQ(killed, kKills);
  std::printf("extractions: %d of %d killed, %d staged files left and removed, %d complete\n",
              killed, rounds, staged, complete);
#endif
}

// Rewrites of several packages from one working directory at once: each writes beside its own
// package, so every one of them completes.
TEST(ConcurrencyTest, RewritesFromOneWorkingDirectoryAllComplete) {
#ifdef _WIN32
  GTEST_SKIP() << "forks worker processes";
#else
  ScratchDir scratch;
  constexpr int kWorkers = 8;
  constexpr int kRounds = 20;
  const std::string one = Patterned(1 << 20, 7);
  const std::string two = Patterned((1 << 20) + 4321, 8);
  WriteFile("one", one);
  WriteFile("two", two);
  for (int i = 0; i < kWorkers; ++i) {
    const std::string dir = "data" + std::to_string(i);
    WriteFile(dir + "/r.bin", one);
    WriteFile(dir + "/other.txt", "package " + std::to_string(i));
    OstraneTzk package;
    ASSERT_TRUE(package.BuildTzk(("p" + std::to_string(i) + ".tzk").c_str(), dir.c_str()));
  }
  std::vector<pid_t> workers;
  for (int i = 0; i < kWorkers; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      // One worker: its package, kRounds rewrites, each exit status appended to its record.
      const std::string record = "status" + std::to_string(i);
      for (int round = 0; round < kRounds; ++round) {
        const int status = WaitFor(StartTzk(
            {"replace", "p" + std::to_string(i) + ".tzk", "r.bin", round % 2 == 0 ? "two" : "one"},
            "log" + std::to_string(i)));
        const std::string line = std::to_string(status) + "\n";
        const int fd = open(record.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (write(fd, line.data(), line.size()) < 0) _exit(3);
        close(fd);
      }
      _exit(0);
    }
    workers.push_back(pid);
  }
  for (const pid_t pid : workers) EXPECT_EQ(WaitFor(pid), 0);

  int completed = 0;
  int refused = 0;
  for (int i = 0; i < kWorkers; ++i) {
    SCOPED_TRACE("package " + std::to_string(i));
    std::istringstream statuses(ReadFile("status" + std::to_string(i)));
    int status;
    int count = 0;
    while (statuses >> status) {
      ++count;
      EXPECT_EQ(status, 0);
      (status == 0 ? completed : refused)++;
    }
    EXPECT_EQ(count, kRounds);
    // Nothing is ever said.
    EXPECT_EQ(ReadFile("log" + std::to_string(i)), "");
    OstraneTzk package;
    CapturedOutput quiet;
    ASSERT_TRUE(package.Open(("p" + std::to_string(i) + ".tzk").c_str()));
    ASSERT_EQ(package.GetResourceCount(), 2);
    ASSERT_TRUE(
        package.ExtractMatching("r.bin", ".", true, ("got" + std::to_string(i)).c_str(), false));
    const std::string got = ReadFile("got" + std::to_string(i));
    EXPECT_TRUE(got == one || got == two);
  }
  EXPECT_FALSE(fs::exists("tmp.tzk"));
  EXPECT_EQ(refused, 0);
  std::printf("%d workers x %d rounds: %d rewrites completed\n", kWorkers, kRounds, completed);
#endif
}

// Readers of a package while tzk rewrites it in place, again and again, in full and by a patch
// that falls back to a full rewrite or does not: every open finds the old package or the new
// one, whole, never a failure or an empty package.
TEST(ConcurrencyTest, ReadersNeverSeeAPartialPackage) {
#ifdef _WIN32
  GTEST_SKIP() << "runs tzk beside reading threads";
#else
  ScratchDir scratch;
  const std::string large = Patterned(8 << 20, 11);
  const std::string small = Patterned(4 << 20, 12);
  WriteFile("large", large);
  WriteFile("small", small);
  WriteFile("data/a.bin", large);
  WriteFile("data/c.txt", "the other resource");
  {
    OstraneTzk package;
    ASSERT_TRUE(package.BuildTzk("pkg.tzk", "data"));
  }
  std::atomic<bool> done{false};
  std::atomic<int> polls{0};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done) {
      Result<Package> opened = Package::Open("pkg.tzk");
      const Entry* other = opened ? opened.value().Find("c.txt") : nullptr;
      const Entry* a = opened ? opened.value().Find("a.bin") : nullptr;
      Result<std::string> text = other != nullptr ? opened.value().Read(*other) : Error{};
      const bool whole = opened && opened.value().Entries().size() == 2 && text &&
                         text.value() == "the other resource" && a != nullptr &&
                         (a->size == large.size() || a->size == small.size());
      if (!whole) ++bad;
      ++polls;
    }
  });
  int rewrites = 0;
  for (const bool patch : {false, true}) {
    for (int round = 0; round < 12; ++round) {
      std::vector<std::string> args = {"replace", "pkg.tzk", "a.bin",
                                       round % 2 == 0 ? "small" : "large"};
      if (patch) args.push_back("--patch");
      EXPECT_EQ(RunTzk(args), 0);
      ++rewrites;
    }
  }
  done = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0) << "of " << polls.load() << " polls";
  EXPECT_GT(polls.load(), rewrites);
  EXPECT_EQ(StagedBeside("pkg.tzk"), 0u);
  std::printf("%d rewrites, %d polls, none saw a partial package\n", rewrites, polls.load());
#endif
}

}  // namespace
}  // namespace tzk::test
