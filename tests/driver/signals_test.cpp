// The tools stopped from outside: Ctrl-C, SIGTERM and SIGHUP at any moment, and a file size
// limit. Each ends the command cleanly: the files are as they were, or as the finished command
// left them, and nothing is left beside them.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <random>
#include <thread>

#include "tests/support/support.h"

namespace tzk::test {
namespace {

#ifndef _WIN32

struct Ended {
  bool bySignal = false;  // killed by it, not exited
  int code = -1;          // the exit status, or the signal
};

// Runs `program` with `args`, its standard output into "run.out" and its standard error into
// "run.log"; with `fileLimit`, under that limit on the size of the files it writes. With
// `signal`, sends it after `delay`.
Ended Start(const std::string& program, const std::vector<std::string>& args, int signal = 0,
            std::chrono::microseconds delay = {}, rlim_t fileLimit = RLIM_INFINITY) {
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open("run.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int log = ::open("run.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(log, 2);
    if (fileLimit != RLIM_INFINITY) {
      const struct rlimit limit = {fileLimit, fileLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  if (signal != 0) {
    std::this_thread::sleep_for(delay);
    ::kill(pid, signal);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return {true, WTERMSIG(status)};
  return {false, WEXITSTATUS(status)};
}

// Files of the working directory that no command should leave behind.
std::vector<std::string> Leftovers() {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    if (name == "tmp.tzk" || name == "liptmp.lip" || name.find(".part") != std::string::npos) {
      found.push_back(e.path().string());
    }
  }
  return found;
}

// What every command of the tests works on: a package of large resources, a backup of one of
// them, a replacement and a large lip file.
struct Fixture {
  Fixture() {
    WriteFile("data/a.bin", Patterned(24 << 20, 1));
    WriteFile("data/b.bin", Patterned(24 << 20, 2));
    WriteFile("data/c.txt", "small");
    WriteFile("new.bin", Patterned(20 << 20, 3));
    EXPECT_EQ(Start(TZK_PATH, {"build", "pkg.tzk", "data"}).code, 0);
    EXPECT_EQ(Start(TZK_PATH, {"replace", "pkg.tzk", "a.bin", "new.bin", "--output", "done.tzk",
                               "--backup", "undo.tzk"})
                  .code,
              0);
    WriteFile("big.lip", ReadFile(TZK_SOURCE_DIR "/examples/assets/speech/hello.lip") +
                             std::string(16 << 20, 'x') + "\n");
  }
};

struct Command {
  const char* what;
  std::vector<std::string> args;
  std::vector<std::string> written;  // the files it changes
  std::string made;                  // the file it writes anew, which a stop leaves unmade
  int finished = 0;                  // its exit status when it finishes first
  std::string before;                // what it says on standard error before any stop
  bool writesNothing = false;        // it only reads
};

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"build",
       {"build", "pkg.tzk", "data"},
       {"pkg.tzk"},
       "",
       0,
       "Starting package build...\n",
       false},
      {"replace", {"replace", "pkg.tzk", "a.bin", "new.bin"}, {"pkg.tzk"}, "", 0, "", false},
      {"restore", {"restore", "done.tzk", "undo.tzk"}, {"done.tzk"}, "", 0, "", false},
      {"extract", {"extract", "pkg.tzk", "out", "-q"}, {}, "", 0, "", false},
      {"lip text", {"lip", "text", "big.lip", "Ahoy"}, {"big.lip"}, "", 0, "", false},
      {"lip speaker", {"lip", "speaker", "big.lip", "Old Salt"}, {"big.lip"}, "", 0, "", false},
      {"compact", {"compact", "pkg.tzk", "--output", "made.tzk"}, {}, "made.tzk", 0, "", false},
      {"add",
       {"add", "pkg.tzk", "d.bin", "new.bin", "--output", "made.tzk"},
       {},
       "made.tzk",
       0,
       "",
       false},
      {"remove",
       {"remove", "pkg.tzk", "c.txt", "--output", "made.tzk"},
       {},
       "made.tzk",
       0,
       "",
       false},
      {"rename",
       {"rename", "pkg.tzk", "b.bin", "d.bin", "--output", "made.tzk"},
       {},
       "made.tzk",
       0,
       "",
       false},
      {"cat", {"cat", "pkg.tzk", "a.bin", "b.bin"}, {}, "", 0, "", false},
      {"diff", {"diff", "pkg.tzk", "pkg.tzk"}, {}, "", 0, "", true},
      {"lip text, read", {"lip", "text", "big.lip"}, {}, "", 0, "", true},
  };
  return commands;
}

// Whatever moment the signal comes, the command ends by itself: as it ends when it had finished,
// or with 128 + the signal and one line saying so, and nothing else on standard error but what
// it says before it starts (no error of what the stop cut short), every file it would have
// changed as it was and none made.
TEST(SignalsTest, InterruptedCommandsLeaveEverythingAsItWas) {
  ScratchDir scratch;
  Fixture fixture;
  std::mt19937 random(20261222);
  for (const Command& c : Commands()) {
    // What a whole extraction of the package as it now stands writes.
    fs::remove_all("whole");
    ASSERT_EQ(Start(TZK_PATH, {"extract", "pkg.tzk", "whole"}).code, 0);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      int stopped = 0;
      for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(std::string(c.what) + " signal " + std::to_string(signal) + " round " +
                     std::to_string(round));
        std::vector<std::string> before;
        for (const std::string& file : c.written) before.push_back(ReadFile(file));
        fs::remove_all("out");
        fs::remove("made.tzk");
        const auto delay = std::chrono::microseconds(random() % 60000);
        const Ended ended = Start(TZK_PATH, c.args, signal, delay);
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
        if (ended.bySignal) {
          // Before the handler was in place: nothing had begun.
          EXPECT_EQ(ended.code, signal);
        } else if (ended.code == c.finished) {
          continue;  // finished first
        } else {
          ++stopped;
          EXPECT_EQ(ended.code, 128 + signal) << ReadFile("run.log");
          EXPECT_EQ(ReadFile("run.log"), c.before + "tzk: stopped by " +
                                             (signal == SIGINT    ? "SIGINT"
                                              : signal == SIGTERM ? "SIGTERM"
                                                                  : "SIGHUP") +
                                             "\n");
          if (!c.made.empty()) {
            EXPECT_FALSE(fs::exists(c.made));
          }
        }
        for (std::size_t i = 0; i < c.written.size(); ++i) {
          EXPECT_TRUE(ReadFile(c.written[i]) == before[i]) << c.written[i] << " changed";
        }
        if (fs::exists("out")) {
          for (const auto& [name, bytes] : TreeContents("out")) {
            EXPECT_TRUE(bytes == ReadFile("whole/" + name)) << name << " is not whole";
          }
        }
      }
      std::printf("[          ] %s, signal %d: stopped in %d of 4 rounds\n", c.what, signal,
                  stopped);
    }
  }
}

// Under a limit on the size of the files it writes, a command fails with its write error, and
// the files are as they were.
TEST(SignalsTest, AFileSizeLimitIsAWriteError) {
  ScratchDir scratch;
  Fixture fixture;
  for (const Command& c : Commands()) {
    if (c.writesNothing) continue;
    SCOPED_TRACE(c.what);
    std::vector<std::string> before;
    for (const std::string& file : c.written) before.push_back(ReadFile(file));
    fs::remove_all("out");
    const Ended ended = Start(TZK_PATH, c.args, 0, {}, 256 << 10);
    EXPECT_FALSE(ended.bySignal) << "killed by signal " << ended.code;
    EXPECT_EQ(ended.code, 1) << ReadFile("run.log");
    EXPECT_NE(ReadFile("run.log").find("rror writing"), std::string::npos) << ReadFile("run.log");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    for (std::size_t i = 0; i < c.written.size(); ++i) {
      EXPECT_TRUE(ReadFile(c.written[i]) == before[i]) << c.written[i] << " changed";
    }
  }
  const Ended builder = Start(TZKBUILDER_PATH, {"pkg.tzk", "data"}, 0, {}, 256 << 10);
  EXPECT_FALSE(builder.bySignal);
  EXPECT_EQ(builder.code, 1);
}

#else

TEST(SignalsTest, InterruptedCommandsLeaveEverythingAsItWas) { GTEST_SKIP() << "POSIX signals"; }

#endif

}  // namespace
}  // namespace tzk::test
