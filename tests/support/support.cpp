/*
 * Gives tests a private working directory, byte-exact files and fixtures, and a way to run a
 * program and collect its exit code and output. A run quotes the arguments into one command line,
 * drains the child's standard output through a pipe while its standard error goes to a temporary
 * file, then reads and deletes that file once the child has ended. The scoped objects change state
 * that belongs to the whole process, such as the working directory and, on POSIX, the umask, and
 * undo it in their destructors, so two of a kind must end in reverse order of creation.
 */
#include "tests/support/support.h"

#include <gtest/gtest.h>
#include <tzk/platform/output.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/fs.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tzk::test {

// The old working directory is stored before the move, since the destructor returns to it. In the
// name, the process id separates test programs running at once, the counter separates objects
// within one, and the random part avoids leftovers of an earlier process that had the same id.
ScratchDir::ScratchDir() {
  static std::atomic<int> counter{0};
  std::random_device random;
  previous_ = fs::current_path();
  const fs::path base = fs::temp_directory_path();
  for (;;) {
    path_ = base / ("tzk-test-" + std::to_string(platform::ProcessId()) + "-" +
                    std::to_string(counter++) + "-" + std::to_string(random() % 100000));
    // create_directory returns false when the directory already exists, so a name in use leads to
    // another try with the next counter; other failures throw.
    if (fs::create_directory(path_)) break;
  }
  fs::current_path(path_);
}

ScratchDir::~ScratchDir() {
  // Errors go into a code that nobody reads, because an exception leaving a destructor would end
  // the test program. The working directory moves back first, as Windows does not remove a
  // directory that a process is working in.
  std::error_code ignored;
  fs::current_path(previous_, ignored);
  // Make everything removable again, whatever a test left read-only.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Changing permissions follows links, so a link is skipped: its target may lie outside the
    // scratch directory.
    if (!it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

// Counts by name alone. For "p.tzk" the prefix is "p.tzk.part"; in "p.tzk.part123-0a1b2c3d" the
// rest is 12 characters long, so the dash must stand at index 3, with digits before it and eight
// lowercase hex digits after it. A bare file name has an empty parent path, which cannot be
// iterated, hence ".".
std::size_t StagedBeside(const fs::path& path) {
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string prefix = path.filename().string() + ".part";
  std::size_t count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Ten more characters are the least that fit: one digit, the dash and eight hex digits. This
    // also keeps the subtraction of 9 below from wrapping around.
    if (name.size() < prefix.size() + 10 || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    const std::size_t dash = rest.size() - 9;
    // The first character that is not a digit must be the one at the dash's place, which proves
    // that all before it are digits.
    const bool digits = dash > 0 && rest.find_first_not_of("0123456789") == dash;
    const bool random = rest[dash] == '-' &&
                        rest.find_first_not_of("0123456789abcdef", dash + 1) == std::string::npos;
    if (digits && random) ++count;
  }
  return count;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream bytes;
  // For an empty file this inserts nothing and sets the fail bit of `bytes`, which does no harm:
  // str() still gives the empty string.
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Each number is cut to one byte, so 0xff and -1 give the same byte, and a 0 is kept as a byte
// rather than ending the string.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// Works on the unsigned value so that the shifts bring in zeros for negative numbers too:
// 0x01020304 gives 04 03 02 01, and -2 gives fe ff ff ff.
std::string Le32(std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  return Bytes({static_cast<int>(u & 0xff), static_cast<int>((u >> 8) & 0xff),
                static_cast<int>((u >> 16) & 0xff), static_cast<int>(u >> 24)});
}

// A xorshift generator on 32-bit unsigned arithmetic, keeping the low byte of each state. The same
// size and seed therefore give the same bytes on each platform, and a shorter result is the start
// of a longer one with the same seed.
std::string Patterned(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(seed);
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

// "a\nb" and "a\nb\n" both give two lines, "\n\n" gives two empty ones, and an empty text gives
// none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // Without a further "\n", `end` is npos and the length is far too large; substr cuts it to
    // what is left.
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Sorted because directory iteration has no set order, so that two trees can be compared directly.
// Directories themselves are not listed, so an empty one leaves no trace, while a link to a
// regular file counts as that file.
std::vector<std::pair<std::string, std::string>> TreeContents(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files.emplace_back(fs::relative(entry.path(), root).generic_string(), ReadFile(entry.path()));
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

namespace {
// A file outside every scratch directory for a child's standard error, unique among the test
// processes running at once.
fs::path ErrorFileName() {
  static std::atomic<int> counter{0};
  return fs::temp_directory_path() / ("tzk-stderr-" + std::to_string(platform::ProcessId()) + "-" +
                                      std::to_string(counter++) + ".txt");
}

// Call it only after the child has ended, or the text may be incomplete. A file that does not
// exist gives an empty string.
std::string TakeErrorFile(const fs::path& path) {
  std::string text;
  std::error_code ignored;
  if (fs::exists(path, ignored)) text = ReadFile(path);
  fs::remove(path, ignored);
  return text;
}
}  // namespace

#ifdef _WIN32
namespace {
// One argument quoted for the command-line parser of the C runtime: backslashes are literal
// except before a quote, where they are doubled, and the quote is escaped.
template <typename Text>
Text Quote(const Text& arg) {
  using Char = typename Text::value_type;
  Text out(1, Char('"'));
  std::size_t backslashes = 0;
  for (Char c : arg) {
    if (c == Char('\\')) {
      ++backslashes;
      continue;
    }
    // The run of backslashes is held back until the next character shows what it means. One
    // backslash before a quote becomes 2 * 1 + 1 = 3 and then the quote; one before a letter stays
    // one.
    out.append(c == Char('"') ? 2 * backslashes + 1 : backslashes, Char('\\'));
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, Char('\\'));
  return out + Char('"');
}

// Text in the system code page, in UTF-16, as CreateProcessA would pass it.
std::wstring WideFromCodePage(const std::string& text) {
  // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here. The
  // first call below only measures, the second converts.
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, &wide[0], length);
  return wide;
}

// Standard output is text on Windows: the C runtime writes each "\n" as CR LF. Read back as
// text, the way a reader in text mode would, it is the same on every platform.
std::string AsText(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Drops a CR only when an LF follows: "a\r\nb\r" becomes "a\nb\r".
    if (bytes[i] != '\r' || i + 1 == bytes.size() || bytes[i + 1] != '\n') text += bytes[i];
  }
  return text;
}

// Closes the handle on leaving the scope, also when an exception is thrown. A copy would close it
// a second time, so it must stay the one owner.
struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() { ::CloseHandle(handle); }
};
}  // namespace

// Started directly rather than through cmd.exe, so that no shell reinterprets the arguments.
static RunResult RunCommandLine(const std::string& program, const std::wstring& command) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd;
  HANDLE writeEnd;
  if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    throw std::runtime_error("cannot make a pipe for " + program);
  }
  // The pipe was made with both ends inheritable. The child needs just the write end, so the read
  // end loses its inherit flag before the process starts.
  HandleCloser reader{readEnd};
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  // With standard error in a file there is a single pipe to drain, so the child cannot block on a
  // second, full one while the loop below waits on the first.
  const fs::path errorPath = ErrorFileName();
  HANDLE errorFile = ::CreateFileW(errorPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (errorFile == INVALID_HANDLE_VALUE) {
    ::CloseHandle(writeEnd);
    throw std::runtime_error("cannot make a file for the standard error of " + program);
  }
  startup.hStdError = errorFile;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into its command line, so it gets a modifiable copy that ends in a
  // null character.
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(L'\0');
  const BOOL started = ::CreateProcessW(WideFromCodePage(program).c_str(), line.data(), nullptr,
                                        nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  ::CloseHandle(writeEnd);  // the child holds the only write end: reading ends when it exits
  ::CloseHandle(errorFile);
  if (!started) throw std::runtime_error("cannot run " + program);
  HandleCloser processHandle{process.hProcess};
  HandleCloser threadHandle{process.hThread};
  RunResult result;
  char buffer[4096];
  DWORD got;
  // Reads before waiting for the process: a child that fills the pipe would block forever if
  // nobody emptied it. The call fails once the write end is closed everywhere, which ends the
  // loop.
  while (::ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    result.output.append(buffer, got);
  }
  // The raw bytes are saved before the line ends are converted.
  result.bytes = result.output;
  result.output = AsText(result.output);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code;
  if (::GetExitCodeProcess(process.hProcess, &code)) result.exitCode = static_cast<int>(code);
  result.error = AsText(TakeErrorFile(errorPath));
  return result;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
  std::string command = Quote(program);
  for (const std::string& arg : args) command += " " + Quote(arg);
  return RunCommandLine(program, WideFromCodePage(command));
}

RunResult RunProgramWide(const std::string& program, const std::vector<std::wstring>& args) {
  std::wstring command = Quote(WideFromCodePage(program));
  for (const std::wstring& arg : args) command += L" " + Quote(arg);
  return RunCommandLine(program, command);
}
#else
namespace {
// One argument quoted for the shell that popen runs.
std::string Quote(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the string is closed, an escaped quote
      // added and the string reopened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}
}  // namespace

// Each argument is quoted, but the wrapper is not, so that the shell splits it into a command and
// its options. The redirection comes last and covers the whole command, wrapper included.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
  std::string command = Quote(program);
  // A command line to run every program under, such as valgrind's.
  if (const char* wrapper = std::getenv("TZK_TEST_WRAPPER")) command = wrapper + (" " + command);
  for (const std::string& arg : args) command += " " + Quote(arg);
  const fs::path errorPath = ErrorFileName();
  command += " 2>" + Quote(errorPath.string());
  FILE* pipe = popen(command.c_str(), "r");
  // popen fails only when it cannot start the shell's process; a program that does not exist shows
  // up as the shell's exit code 127.
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  RunResult result;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  result.bytes = result.output;
  const int status = pclose(pipe);
  // pclose waits for the shell and returns a wait status, not an exit code; an end by signal is
  // reported as -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.error = TakeErrorFile(errorPath);
  return result;
}

std::string WhyNotAsOtherUsers() {
  if (::geteuid() != 0) return "not run as root, so it cannot act as another user";
  if (!fs::exists("/usr/bin/setpriv"))
    return "no /usr/bin/setpriv to run a program as another user";
  return "";
}

// setpriv switches the ids and then becomes the program, so the exit code and output are the
// program's own. This needs root; ask WhyNotAsOtherUsers first.
RunResult RunProgramAs(unsigned uid, const std::string& program,
                       const std::vector<std::string>& args) {
  const std::string id = std::to_string(uid);
  std::vector<std::string> all = {"--reuid=" + id, "--regid=" + id, "--clear-groups", program};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram("/usr/bin/setpriv", all);
}

// The body runs in a copy of this process, so variables it sets and test failures it records do
// not reach the caller; the exit status is all that comes back. A failed switch of user or an
// exception counts as false.
bool AsUser(unsigned uid, const std::function<bool()>& body) {
  // Text still buffered would be copied into the child and printed twice.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("cannot fork to act as another user");
  if (child == 0) {
    // The user id goes last, because without root's id the process may no longer change its
    // groups.
    const bool switched = ::setgroups(0, nullptr) == 0 && ::setgid(static_cast<gid_t>(uid)) == 0 &&
                          ::setuid(static_cast<uid_t>(uid)) == 0;
    bool done = false;
    if (switched) {
      try {
        done = body();
      } catch (...) {
        done = false;
      }
    }
    // _exit runs no destructors or exit handlers, so the child does not delete the parent's
    // scratch directory; it does not flush either, hence the flush here.
    std::fflush(nullptr);
    ::_exit(done ? 0 : 1);
  }
  int status = 0;
  pid_t waited;
  // A signal can interrupt the wait before the child has ended, so it is repeated.
  do {
    waited = ::waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  return waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void GiveTo(const fs::path& path, unsigned uid) {
  if (::lchown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(uid)) != 0) {
    throw std::runtime_error("cannot give " + path.string() + " to user " + std::to_string(uid));
  }
}
#endif

void ReportFaultPoints(std::uint64_t count) {
  // This is null outside a running test, so call the function from within one. value_param() is
  // null unless the test is parameterized.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::printf("fault points swept: %llu in %s.%s%s%s\n", static_cast<unsigned long long>(count),
              test->test_suite_name(), test->name(), test->value_param() ? " " : "",
              test->value_param() ? test->value_param() : "");
}

unsigned PermissionBits(const fs::path& path) {
  return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask);
}

void SetPermissionBits(const fs::path& path, unsigned bits) {
  // Replaces the bits rather than adding to them, so those missing from `bits` are cleared.
  fs::permissions(path, static_cast<fs::perms>(bits), fs::perm_options::replace);
}

#ifdef _WIN32
ScopedUmask::ScopedUmask(unsigned mask) { (void)mask; }
ScopedUmask::~ScopedUmask() = default;
#else
// umask has no call that only reads: setting the new mask returns the old one, which is kept for
// the destructor.
ScopedUmask::ScopedUmask(unsigned mask)
    : previous_(static_cast<unsigned>(::umask(static_cast<mode_t>(mask)))) {}
ScopedUmask::~ScopedUmask() { ::umask(static_cast<mode_t>(previous_)); }
#endif

// The library receives the address of text_, so it must be detached before the string is
// destroyed, and the object cannot be copied or moved.
CapturedOutput::CapturedOutput() { platform::CaptureOutput(&text_); }
CapturedOutput::~CapturedOutput() { platform::CaptureOutput(nullptr); }

// Splits as the free function Lines does, which this name hides inside the class. The lines are
// copies, so they outlast Clear().
std::vector<std::string> CapturedOutput::Lines() const {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text_.size()) {
    const auto end = text_.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text_.substr(start));
      break;
    }
    lines.push_back(text_.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace tzk::test
