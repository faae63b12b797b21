// Helpers shared by the tests: scratch directories, files as strings, running the tools.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tzk::test {

namespace fs = std::filesystem;

// A fresh directory that is the working directory for the life of the object; removed with
// everything in it afterwards.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  fs::path previous_;
};

std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& bytes);  // creates parent directories

// Bytes from a list of numbers, for fixtures written out byte by byte.
std::string Bytes(std::initializer_list<int> bytes);
// The little-endian bytes of a 32-bit value.
std::string Le32(std::int32_t value);
// `size` bytes of a pattern that differs with `seed` and repeats no short run, for large files.
std::string Patterned(std::size_t size, int seed);
// The lines of `text`, each without its "\n"; a last line without one counts too.
std::vector<std::string> Lines(const std::string& text);

// How many staged files, `path`.partPID-XXXXXXXX, stand beside `path`: what a rewrite in place
// or an extraction cut short leaves.
std::size_t StagedBeside(const fs::path& path);

// Every regular file below `root`, by relative path with "/" separators, with its bytes.
std::vector<std::pair<std::string, std::string>> TreeContents(const fs::path& root);

// The permission bits of `path` (07777), following links.
unsigned PermissionBits(const fs::path& path);
void SetPermissionBits(const fs::path& path, unsigned bits);

// Sets the process's umask for the life of the object, so that the mode a new file gets by
// default is known. Does nothing on Windows, which has none.
class ScopedUmask {
 public:
  explicit ScopedUmask(unsigned mask);
  ~ScopedUmask();
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  unsigned previous_ = 0;
};

struct RunResult {
  int exitCode = -1;
  std::string output;  // standard output, line ends as on POSIX systems (CRLF read as LF)
  std::string bytes;   // standard output exactly as written, for output that is not text
  std::string error;   // standard error, which is a file, never a terminal
};
// Runs `program` with `args` (each passed as one argument) and collects its standard output and
// standard error.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args);
#ifdef _WIN32
// The same with arguments as Windows keeps them, in UTF-16, whatever the system code page holds.
RunResult RunProgramWide(const std::string& program, const std::vector<std::wstring>& args);
#endif

#ifndef _WIN32
// The local account the tests that play another user act as: "nobody" on Debian, which owns no
// file of the tests'. The tests play that user against root (the tests run as root in CI) or
// against kVictimUid, an account of no one.
inline constexpr unsigned kAttackerUid = 65534;
inline constexpr unsigned kVictimUid = 4242;
// Empty when this process can act as other users (it is root's, and setpriv is there), else the
// reason it cannot, for GTEST_SKIP.
std::string WhyNotAsOtherUsers();
// Runs `program` as user `uid`, whose group is the same number, with no supplementary groups.
RunResult RunProgramAs(unsigned uid, const std::string& program,
                       const std::vector<std::string>& args);
// Runs `body` in a child process as user `uid` (group the same number); true when it returned
// true. For the files another user plants.
bool AsUser(unsigned uid, const std::function<bool()>& body);
// Gives `path` (a file or directory, not followed when a link) to user `uid` and group `uid`.
void GiveTo(const fs::path& path, unsigned uid);
#endif

// Prints how many platform calls a fault sweep of the running test made fail in turn, for the
// figures of the README.
void ReportFaultPoints(std::uint64_t count);

// Captures the messages of the library for the life of the object.
class CapturedOutput {
 public:
  CapturedOutput();
  ~CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  const std::string& text() const { return text_; }
  // The captured lines, each without its "\n".
  std::vector<std::string> Lines() const;
  void Clear() { text_.clear(); }

 private:
  std::string text_;
};

}  // namespace tzk::test
