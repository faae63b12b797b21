// tzk mount and tzk unmount, through a real FUSE mount: what the mount shows, what it reads,
// what it refuses, and how it ends. Skipped where FUSE is missing or mounting is not permitted.
#ifdef TZK_MOUNT

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/raw_package.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

using Clock = std::chrono::steady_clock;
// Shared by WaitFor and WaitUntil, so a hung mount fails one test instead of stalling the run. The
// "no mount after 10 s" message in MountForeground spells the number out and has to change with
// it.
constexpr std::chrono::seconds kPatience{10};

// A mounted file system has its own device number, so a mount point differs in st_dev from the
// folder holding it. The path has to be absolute: a bare "mnt" has an empty parent, whose stat
// fails. A failed stat of either one counts as not mounted.
bool IsMountPoint(const fs::path& path) {
  struct stat here {
  }, above{};
  return ::stat(path.c_str(), &here) == 0 && ::stat(path.parent_path().c_str(), &above) == 0 &&
         here.st_dev != above.st_dev;
}

// Starts `argv` with standard output and standard error into `log`.
pid_t Start(std::vector<std::string> argv, const fs::path& log) {
  // execvp wants a null-terminated array of mutable pointers. They point into `argv`, taken by
  // value so that its strings last until the exec, and are gathered before the fork so the child
  // has only system calls left to make.
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // O_TRUNC gives each start a fresh log, so a test that mounts twice does not find the first
    // mount's lines. Both streams share one open file and its offset, so their lines follow one
    // another instead of overwriting. A program that cannot be run shows as exit status 127.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execvp(pointers[0], pointers.data());
    ::_exit(127);
  }
  return pid;
}

// The exit status of `pid` once it ends within `patience`; killed and -1 when it does not.
int WaitFor(pid_t pid, std::chrono::seconds patience = kPatience) {
  const Clock::time_point end = Clock::now() + patience;
  int status = 0;
  // With WNOHANG waitpid gives 0 while the child runs and its pid once it has ended, reaping it.
  // `pid` must therefore be a child nobody has waited for yet; an error also ends the loop, with
  // status still 0.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      // The blocking waitpid after SIGKILL leaves no zombie, and -1 cannot be mistaken for a real
      // status, which is 0 or more.
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Death by a signal is reported as shells do: SIGTERM, 15, gives 143. A server that dies of the
  // stop signal instead of handling it thus fails a check for 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Polls every 20 ms until `done` holds or kPatience is over. `done` runs at least once, and again
// after each pause, so it may carry side effects, as the one in MountForeground does when it reaps
// the server.
bool WaitUntil(const std::function<bool()>& done) {
  const Clock::time_point end = Clock::now() + kPatience;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Ends whatever is mounted at `mountpoint`, however stuck: fusermount3 with a time limit, then
// a lazy unmount.
void ForceUnmount(const fs::path& mountpoint) {
  // Makes the call harmless after a test that unmounted by itself, and after a SetUp that skipped:
  // mountpoint_ is then empty and its stat fails.
  if (!IsMountPoint(mountpoint)) return;
  const pid_t pid = Start({"fusermount3", "-u", mountpoint.string()}, "/dev/null");
  // Success needs both a zero exit status and the mount gone. Otherwise MNT_DETACH takes the mount
  // out of the tree at once, even while something still uses it.
  if (WaitFor(pid, std::chrono::seconds(5)) == 0 && !IsMountPoint(mountpoint)) return;
  ::umount2(mountpoint.c_str(), MNT_DETACH);
}

std::string Tzk() { return TZK_PATH; }

// Holds one mount point and at most one foreground server for each test. A test builds its
// packages, mounts with MOUNT_OR_SKIP, looks at the tree under mountpoint_ and the server's
// "mount.log", and calls StopServing before it mounts again. TearDown clears up whatever a test
// that ended early left behind.
class MountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running at all, though TearDown still runs.
    if (::access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "no /dev/fuse here";
    fs::create_directory("mnt");
    mountpoint_ = fs::absolute("mnt");
  }

  void TearDown() override {
    // The unmount comes first, as it lets a working server end by itself; the signal and the
    // five-second limit are for one that does not.
    ForceUnmount(mountpoint_);
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      WaitFor(server_, std::chrono::seconds(5));
    }
  }

  // Mounts `package` in the foreground, with `options` besides, its log into "mount.log"; skips
  // the test when this system does not let it mount.
  void MountForeground(const std::string& package, const std::vector<std::string>& options = {}) {
    // Naming the vector type picks the overload for layers, which does the work.
    MountForeground(std::vector<std::string>{package}, options);
  }
  // The same, of `layers` as one.
  void MountForeground(const std::vector<std::string>& layers,
                       const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {Tzk(), "mount"};
    argv.insert(argv.end(), layers.begin(), layers.end());
    // --foreground keeps the server a direct child of the test, so waitpid can tell its end and
    // the stop signals reach it. In the background there would be no pid to wait for.
    argv.insert(argv.end(), {mountpoint_.string(), "--foreground"});
    argv.insert(argv.end(), options.begin(), options.end());
    server_ = Start(argv, "mount.log");
    // Waits for whichever comes first, the mount or the server's end. The waitpid here reaps a
    // server that ended, so server_ goes to -1 at once: its pid may be given to another process,
    // which TearDown must not signal.
    const bool mounted = WaitUntil([&] {
      int status = 0;
      if (::waitpid(server_, &status, WNOHANG) == server_) server_ = -1;
      return server_ < 0 || IsMountPoint(mountpoint_);
    });
    // Three outcomes are told apart: neither mount nor exit in time is a failure, an exit before
    // the mount appeared is a skip with the log as its reason, and otherwise the server runs on.
    ASSERT_TRUE(mounted) << "no mount after 10 s: " << ReadFile("mount.log");
    if (server_ < 0) GTEST_SKIP() << "mounting is not permitted here: " << ReadFile("mount.log");
  }

  // Ends the mount in the foreground as a stop signal does, for the next one.
  void StopServing() {
    ::kill(server_, SIGTERM);
    // Zero means that the server caught SIGTERM and ended in order; dying of it would give 143.
    // Resetting server_ keeps TearDown from signalling a pid already reaped.
    EXPECT_EQ(WaitFor(server_), 0) << ReadFile("mount.log");
    server_ = -1;
  }

  // Packs `files` into `package` ("game.tzk") with tzk build, from the folder `source`.
  void BuildPackage(const std::vector<std::pair<std::string, std::string>>& files,
                    const std::string& package = "game.tzk", const std::string& source = "src") {
    // The files are added to what `source` already holds and stay there afterwards, so a test can
    // compare the mount with them. A second package of other files needs its own source folder, or
    // it would pack the first one's files too.
    for (const auto& [name, bytes] : files) WriteFile(fs::path(source) / name, bytes);
    const RunResult built = RunProgram(Tzk(), {"build", package, source, "-q"});
    ASSERT_EQ(built.exitCode, 0) << built.error;
  }

  ScratchDir scratch_;
  // Absolute, as IsMountPoint needs it, and empty until SetUp gets past its skip.
  fs::path mountpoint_;
  // Above 0 only while a foreground server is still to be waited for. A background mount leaves it
  // at -1, and TearDown then relies on ForceUnmount alone.
  pid_t server_ = -1;
};

// Mounts as MountForeground does and ends the test where that failed or skipped it: a skip inside
// a helper only ends the helper.
#define MOUNT_OR_SKIP(...)                        \
  do {                                            \
    MountForeground(__VA_ARGS__);                 \
    if (HasFatalFailure() || IsSkipped()) return; \
  } while (false)

// One tree is looked at four ways: its contents by diff, its attributes by lstat, and then what
// find and ls make of them. The package's mode 0640 is what the expected modes derive from.
TEST_F(MountTest, ShowsTheTreeWithItsSizesModesOwnersAndTimes) {
  BuildPackage({{"readme.txt", "hello\n"},
                {"empty", ""},
                {"sounds/door.wav", Patterned(70000, 1)},
                {"sounds/deep/er/bell.wav", Patterned(300, 2)},
                {"speech/hello.lip", "speaker_name Old Salt\n"}});
  SetPermissionBits("game.tzk", 0640);
  MOUNT_OR_SKIP("game.tzk");
  // diff -r reports names missing on either side as well as differing bytes, so status 0 means the
  // two trees match in both.
  EXPECT_EQ(std::system(("diff -r src " + mountpoint_.string()).c_str()), 0);

  struct stat package {};
  ASSERT_EQ(::stat("game.tzk", &package), 0);
  // The iterator visits what lies below the mount point, not the mount point itself; the find
  // listing further down covers that one.
  for (const auto& entry : fs::recursive_directory_iterator(mountpoint_)) {
    SCOPED_TRACE(entry.path().string());
    struct stat st {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, package.st_uid);
    EXPECT_EQ(st.st_gid, package.st_gid);
    // A resource has no time of its own to show: access, modification and change time are all the
    // package file's modification time, to the nanosecond.
    for (const struct timespec& time : {st.st_atim, st.st_mtim, st.st_ctim}) {
      EXPECT_EQ(time.tv_sec, package.st_mtim.tv_sec);
      EXPECT_EQ(time.tv_nsec, package.st_mtim.tv_nsec);
    }
    if (entry.is_directory()) {
      // Folders get the package's read bits plus a search bit for each, and no write bits: 0640
      // keeps 0440 and adds 0110, which makes 0550. Files stop at 0440.
      EXPECT_EQ(st.st_mode, S_IFDIR | 0550u);
    } else {
      EXPECT_EQ(st.st_mode, S_IFREG | 0440u);
      EXPECT_EQ(st.st_nlink, 1u);
      EXPECT_EQ(static_cast<std::uintmax_t>(st.st_size),
                fs::file_size(fs::path("src") / fs::relative(entry.path(), mountpoint_)));
    }
  }
  struct stat sounds {};
  ASSERT_EQ(::stat((mountpoint_ / "sounds").c_str(), &sounds), 0);
  EXPECT_EQ(sounds.st_nlink, 3u);  // ".", its name in the root, and deep/".."

  // %P is the path below the mount point and empty for the mount point itself, hence the entry "d
  // 550 0 " with its trailing space. The lines are sorted because find prints them in whatever
  // order the folders are read.
  const RunResult find =
      RunProgram("/usr/bin/find", {mountpoint_.string(), "-printf", "%y %m %s %P\n"});
  EXPECT_EQ(find.exitCode, 0);
  std::vector<std::string> found = Lines(find.output);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"d 550 0 ", "d 550 0 sounds", "d 550 0 sounds/deep",
                                             "d 550 0 sounds/deep/er", "d 550 0 speech",
                                             "f 440 0 empty", "f 440 22 speech/hello.lip",
                                             "f 440 300 sounds/deep/er/bell.wav",
                                             "f 440 6 readme.txt", "f 440 70000 sounds/door.wav"}));
  // -n prints numeric ids, so owner and group can be compared with the package's without looking
  // up names. Mode 0440 is shown as "-r--r-----", ten characters.
  const RunResult ls = RunProgram("/bin/ls", {"-ln", (mountpoint_ / "readme.txt").string()});
  EXPECT_EQ(ls.output.substr(0, 10), "-r--r-----");
  EXPECT_NE(ls.output.find(" " + std::to_string(package.st_uid) + " " +
                           std::to_string(package.st_gid) + " 6 "),
            std::string::npos)
      << ls.output;
}

// With --allow-other every user may ask, and the kernel answers with the package file's own
// owner, group and read bits: whoever may not read the package reads nothing through its mount.
TEST_F(MountTest, LetsInThroughAllowOtherOnlyWhomThePackageLetsRead) {
  if (const std::string why = WhyNotAsOtherUsers(); !why.empty()) GTEST_SKIP() << why;
  BuildPackage({{"sounds/door.wav", "door"}});
  constexpr unsigned kRoot = 0;
  struct Case {
    unsigned mode;
    unsigned owner, group;
    std::vector<std::pair<unsigned, bool>> readers;  // a user, and whether it may read
  };
  // The first class that fits a user decides, owner before group before others. With 0604 and the
  // reader's own group, the empty group bits refuse that reader although others may read; with
  // 0640 the same group lets it in. The cases take a user's group to have the user's number.
  const std::vector<Case> cases = {
      {0600, kRoot, kRoot, {{kAttackerUid, false}}},
      {0644, kRoot, kRoot, {{kAttackerUid, true}}},
      {0640, kRoot, kAttackerUid, {{kAttackerUid, true}, {kVictimUid, false}}},
      {0604, kRoot, kAttackerUid, {{kAttackerUid, false}, {kVictimUid, true}}},
      // Another user's package, mounted by root, stays that user's to read.
      {0600, kVictimUid, kVictimUid, {{kVictimUid, true}, {kAttackerUid, false}}},
  };
  const std::string file = (mountpoint_ / "sounds/door.wav").string();
  const std::string folder = (mountpoint_ / "sounds").string();
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + ", owner " + std::to_string(c.owner) +
                 ", group " + std::to_string(c.group));
    ASSERT_EQ(::chown("game.tzk", c.owner, c.group), 0) << std::strerror(errno);
    SetPermissionBits("game.tzk", c.mode);
    MOUNT_OR_SKIP("game.tzk", {"--allow-other"});
    // Shifting the read bits right by two turns each into the search bit of its class: 0604 leaves
    // 0404, the shift gives 0101, and the folder shows 0505.
    const unsigned read = c.mode & 0444;
    for (const auto& [path, mode] :
         {std::pair{file, S_IFREG | read}, std::pair{folder, S_IFDIR | read | (read >> 2)}}) {
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
      EXPECT_EQ(st.st_mode, mode) << path;
      EXPECT_EQ(st.st_uid, c.owner) << path;
      EXPECT_EQ(st.st_gid, c.group) << path;
    }
    for (const auto& [uid, mayRead] : c.readers) {
      SCOPED_TRACE("as user " + std::to_string(uid));
      // cat needs search permission on the folder and read permission on the file, while ls needs
      // the folder's read bit, so the two together try both kinds of entry.
      const RunResult cat = RunProgramAs(uid, "/bin/cat", {file});
      const RunResult ls = RunProgramAs(uid, "/bin/ls", {folder});
      if (mayRead) {
        EXPECT_EQ(cat.exitCode, 0) << cat.error;
        EXPECT_EQ(cat.output, "door");
        EXPECT_EQ(ls.exitCode, 0) << ls.error;
        EXPECT_EQ(ls.output, "door.wav\n");
      } else {
        EXPECT_NE(cat.exitCode, 0);
        // The message is checked besides the status, so that a cat failing for some other reason
        // does not pass for a refusal.
        EXPECT_NE(cat.error.find("Permission denied"), std::string::npos) << cat.error;
        EXPECT_EQ(cat.output, "");
        EXPECT_NE(ls.exitCode, 0);
        EXPECT_NE(ls.error.find("Permission denied"), std::string::npos) << ls.error;
        EXPECT_EQ(ls.output, "");
      }
    }
    // The next case uses the same mount point. Were the old mount still there, MountForeground
    // would take it for the new one.
    StopServing();
  }
}

TEST_F(MountTest, EightThreadsReadRandomRangesOfOneLargeResource) {
  const std::string big = Patterned(64u << 20, 7);
  BuildPackage({{"a-small-one", "x"}, {"big.dat", big}});
  MOUNT_OR_SKIP("game.tzk");
  const fs::path path = mountpoint_ / "big.dat";
  // One slot for each thread, made before the threads start, so they write without a lock and no
  // slot moves. The slots are judged only after the joins.
  std::vector<std::string> failures(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // `t` is captured by value because the loop changes it; the rest is captured by reference and
    // outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      const int fd = ::open(path.c_str(), O_RDONLY);
      if (fd < 0) {
        failures[t] = "cannot open";
        return;
      }
      // Seeding with the thread's number gives each thread a different sequence that is the same
      // on every run, so a failure can be repeated.
      std::mt19937_64 random(static_cast<std::uint64_t>(t));
      std::string buffer(1 << 20, '\0');
      for (int i = 0; i < 100 && failures[t].empty(); ++i) {
        // The offset always lies inside the resource and the length is 1 byte to 1 MiB, so a range
        // may run past the end.
        const std::size_t offset = random() % big.size();
        const std::size_t length = 1 + random() % buffer.size();
        const ssize_t got = ::pread(fd, &buffer[0], length, static_cast<off_t>(offset));
        // A range is cut off at the end of the resource: 100 bytes asked for 10 before the end
        // must give exactly 10. Fewer bytes than that count as a failure too.
        const std::size_t expected = std::min(length, big.size() - offset);
        if (got != static_cast<ssize_t>(expected) ||
            buffer.compare(0, expected, big, offset, expected) != 0) {
          failures[t] = "wrong bytes at " + std::to_string(offset);
        }
      }
      char byte = 0;
      // Reading at exactly the size must give 0, the end of the file, and not an error.
      if (::pread(fd, &byte, 1, static_cast<off_t>(big.size())) != 0) failures[t] = "past the end";
      ::close(fd);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

TEST_F(MountTest, RefusesEveryChangeWithReadOnlyFileSystem) {
  BuildPackage({{"dir/file.txt", "bytes"}, {"other", "o"}});
  MOUNT_OR_SKIP("game.tzk");
  const std::string file = (mountpoint_ / "dir/file.txt").string();
  const std::string dir = (mountpoint_ / "dir").string();
  const std::string fresh = (mountpoint_ / "fresh").string();
  // Each entry makes one system call that would change the tree and returns its result, negative
  // on failure, so a single loop can check them all.
  const std::vector<std::pair<const char*, std::function<int()>>> changes = {
      {"open to write", [&] { return ::open(file.c_str(), O_WRONLY); }},
      {"open to read and write", [&] { return ::open(file.c_str(), O_RDWR); }},
      {"open to truncate", [&] { return ::open(file.c_str(), O_RDONLY | O_TRUNC); }},
      {"create", [&] { return ::open(fresh.c_str(), O_WRONLY | O_CREAT, 0644); }},
      {"mknod", [&] { return ::mknod(fresh.c_str(), S_IFREG | 0644, 0); }},
      {"mkdir", [&] { return ::mkdir(fresh.c_str(), 0755); }},
      {"unlink", [&] { return ::unlink(file.c_str()); }},
      {"rmdir", [&] { return ::rmdir(dir.c_str()); }},
      {"rename", [&] { return ::rename(file.c_str(), fresh.c_str()); }},
      {"link", [&] { return ::link(file.c_str(), fresh.c_str()); }},
      {"symlink", [&] { return ::symlink("dir", fresh.c_str()); }},
      {"truncate", [&] { return ::truncate(file.c_str(), 0); }},
      {"chmod", [&] { return ::chmod(file.c_str(), 0666); }},
      {"chown", [&] { return ::chown(file.c_str(), 1, 1); }},
      {"utimes", [&] { return ::utimensat(AT_FDCWD, file.c_str(), nullptr, 0); }},
      {"setxattr", [&] { return ::setxattr(file.c_str(), "user.x", "1", 1, 0); }},
      {"removexattr", [&] { return ::removexattr(file.c_str(), "user.x"); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    // Cleared first, so that an errno left by an earlier call is not taken for this one's.
    errno = 0;
    const int result = change();
    if (result >= 0) ::close(result);
    EXPECT_LT(result, 0);
    // EROFS and not EACCES, although the modes show no write bit: the refusal has to come from the
    // file system being read-only, not from who is asking.
    EXPECT_EQ(errno, EROFS) << std::strerror(errno);
  }
  EXPECT_EQ(ReadFile(file), "bytes");
  EXPECT_EQ(TreeContents(mountpoint_), (std::vector<std::pair<std::string, std::string>>{
                                           {"dir/file.txt", "bytes"}, {"other", "o"}}));
}

TEST_F(MountTest, AHostilePackageServesOnlyWhatIsSafe) {
  // Twenty bytes, each different, so the text served shows which range was read: offset 12 and
  // size 3 give "cde". "beyond" starts inside at 15 but would end at 1015.
  const std::string data = "0123456789abcdefghij";
  WriteFile("hostile.tzk", RawPackage(data, {{"good.txt", 0, 4},
                                             {"../escape", 0, 4},
                                             {"/etc/passwd", 4, 4},
                                             {"good.txt", 8, 4},
                                             {"overlap.txt", 2, 6},
                                             {"beyond", 15, 1000},
                                             {"negative", -8, 4},
                                             {"a", 10, 2},
                                             {"a\\b", 12, 3},
                                             {"a//c", 15, 2}}));
  MOUNT_OR_SKIP("hostile.tzk");
  // Backslash and doubled slash both end up as one separator, so "a\\b" and "a//c" make a folder
  // a. The resource named plain "a" cannot share that name and appears as a~1. Overlapping ranges
  // are served, and of two equal names the first.
  EXPECT_EQ(TreeContents(mountpoint_),
            (std::vector<std::pair<std::string, std::string>>{{"a/b", "cde"},
                                                              {"a/c", "fg"},
                                                              {"a~1", "ab"},
                                                              {"good.txt", "0123"},
                                                              {"overlap.txt", "234567"}}));
  // The system resolves ".." to the folder that holds mnt, so this looks beside the mount for a
  // file that got out.
  EXPECT_FALSE(fs::exists(mountpoint_ / ".." / "escape"));
  EXPECT_NE(ReadFile("mount.log")
                .find("5 resources of hostile.tzk are not served and 1 is served under another "
                      "name; tzk mount hostile.tzk --list-hidden lists them"),
            std::string::npos)
      << ReadFile("mount.log");

  // No mount point is given: with --list-hidden the command only reports. The six lines are the
  // five resources left out and the one renamed, in package order.
  const RunResult listed = RunProgram(Tzk(), {"mount", "hostile.tzk", "--list-hidden"});
  EXPECT_EQ(listed.exitCode, 0) << listed.error;
  EXPECT_EQ(Lines(listed.output), (std::vector<std::string>{
                                      "not served, unsafe name: ../escape",
                                      "not served, unsafe name: /etc/passwd",
                                      "not served, an earlier resource has the same path: good.txt",
                                      "not served, data outside the package file: beyond",
                                      "not served, data outside the package file: negative",
                                      "served as a~1, a folder has its name: a",
                                  }));
}

TEST_F(MountTest, ServesADeepNameALookupCanReachAndHidesDeeperOnes) {
  // A name of n components has n letters and n - 1 slashes, 2n - 1 bytes: 2000 give 3,999, within
  // the limit of 4,095, and 20000 give 39,999, beyond it.
  const auto deep = [](std::size_t components) {
    std::string name = "a";
    for (std::size_t i = 1; i < components; ++i) name += "/a";
    return name;
  };
  const std::string reachable = deep(2000);  // 3,999 bytes
  // deep(32768) is 65,535 bytes, as long as a name in a package may be.
  WriteFile(
      "deep.tzk",
      RawPackage("0123456789",
                 {{reachable, 0, 4}, {deep(20000), 4, 2}, {deep(32768), 6, 2}, {"top", 8, 2}}));
  // Comes before the mount, so the listing is checked even where mounting is not permitted.
  const RunResult listed = RunProgram(Tzk(), {"mount", "deep.tzk", "--list-hidden"});
  EXPECT_EQ(listed.exitCode, 0) << listed.error;
  EXPECT_EQ(Lines(listed.output),
            (std::vector<std::string>{
                "not served, the path is longer than 4,095 bytes: " + deep(20000),
                "not served, the path is longer than 4,095 bytes: " + deep(32768)}));

  MOUNT_OR_SKIP("deep.tzk");
  EXPECT_EQ(TreeContents(mountpoint_),
            (std::vector<std::pair<std::string, std::string>>{{reachable, "0123"}, {"top", "89"}}));
  // Looked up whole from the mount's root, as one call can name it.
  const int root = ::open(mountpoint_.c_str(), O_RDONLY | O_DIRECTORY);
  // Opening relative to the root's descriptor keeps the mount point's own path out of the lookup;
  // in front of 3,999 bytes it could push the whole past what one call takes.
  ASSERT_GE(root, 0);
  const int file = ::openat(root, reachable.c_str(), O_RDONLY);
  ::close(root);
  ASSERT_GE(file, 0) << std::strerror(errno);
  char bytes[8] = {};
  // Eight bytes are asked for and four must come: the read stops at the resource's end and does
  // not run on into the next one's data. The zeroed rest of the buffer ends the string.
  EXPECT_EQ(::read(file, bytes, sizeof bytes), 4);
  ::close(file);
  EXPECT_EQ(std::string(bytes), "0123");
  EXPECT_NE(ReadFile("mount.log").find("2 resources of deep.tzk are not served"), std::string::npos)
      << ReadFile("mount.log");
}

TEST_F(MountTest, APackageReplacedOnDiskIsServedAsOpenedAndTheLogSaysSo) {
  BuildPackage({{"readme.txt", "first"}});
  MOUNT_OR_SKIP("game.tzk");
  // A rename keeps the old file, which the server has open, under another name. The build then
  // makes a new file at the old path, so path and open file part ways.
  fs::rename("game.tzk", "old.tzk");
  WriteFile("src/readme.txt", "second, longer");
  ASSERT_EQ(RunProgram(Tzk(), {"build", "game.tzk", "src", "-q"}).exitCode, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the mount looks once a second
  EXPECT_EQ(ReadFile(mountpoint_ / "readme.txt"), "first");
  // Polled, because another process writes the line. The read after it checks that noticing the
  // change does not switch the mount to the new package.
  EXPECT_TRUE(WaitUntil([] {
    return ReadFile("mount.log").find("is no longer the package mounted") != std::string::npos;
  })) << ReadFile("mount.log");
  EXPECT_EQ(ReadFile(mountpoint_ / "readme.txt"), "first");
}

TEST_F(MountTest, EndsCleanlyOnUnmountAndOnAStopSignal) {
  BuildPackage({{"readme.txt", "hello"}});
  // In the background once mounted; tzk unmount ends it.
  const RunResult background = RunProgram(Tzk(), {"mount", "game.tzk", mountpoint_.string()});
  if (background.exitCode != 0)
    GTEST_SKIP() << "mounting is not permitted here: " << background.error;
  // Checked without waiting: the command may return 0 only once the mount is in place. The check
  // after tzk unmount likewise expects the mount to be gone on return.
  EXPECT_TRUE(IsMountPoint(mountpoint_));
  EXPECT_EQ(ReadFile(mountpoint_ / "readme.txt"), "hello");
  const RunResult unmounted = RunProgram(Tzk(), {"unmount", mountpoint_.string()});
  EXPECT_EQ(unmounted.exitCode, 0) << unmounted.error;
  EXPECT_FALSE(IsMountPoint(mountpoint_));

  // In the foreground, SIGTERM and SIGINT unmount it and it exits 0.
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    MOUNT_OR_SKIP("game.tzk");
    EXPECT_EQ(ReadFile(mountpoint_ / "readme.txt"), "hello");
    ::kill(server_, signal);
    // Stands in for StopServing, which sends SIGTERM only. Exit 0 shows that the signal was
    // handled; dying of SIGINT would give 130.
    EXPECT_EQ(WaitFor(server_), 0) << ReadFile("mount.log");
    server_ = -1;
    EXPECT_FALSE(IsMountPoint(mountpoint_));
  }
}

TEST_F(MountTest, SaysWhatFailsBeforeGoingToTheBackground) {
  BuildPackage({{"readme.txt", "hello"}});
  WriteFile("full/something", "x");
  WriteFile("a-file", "x");
  fs::create_directories("work/empty");
  // Reaches the layer's folder by another spelling, so comparing the paths as text would not find
  // that work-link/empty lies inside work.
  fs::create_directory_symlink("work", "work-link");
  // The last argument is the mount point and those before it are layers, so "work", "work" names
  // one folder as both. Each message must reach the caller's standard error, which it could not
  // once the command had gone to the background.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"mount", "missing.tzk", mountpoint_.string()}, "missing.tzk"},
      {{"mount", "game.tzk", "full"}, "not an empty directory: full"},
      {{"mount", "game.tzk", "a-file"}, "not a directory: a-file"},
      {{"mount", "game.tzk", "nowhere"}, "nowhere"},
      // A mount inside what it serves would serve itself.
      {{"mount", "game.tzk", "work", "work"}, "the mount point is one of the layers: work"},
      {{"mount", "game.tzk", "work", "work-link/empty"},
       "the mount point is inside a folder layer: work-link/empty"},
      {{"mount", "game.tzk", "game.tzk", mountpoint_.string()}, "layer given twice: game.tzk"},
      {{"mount", "game.tzk", "a-file", mountpoint_.string()},
       "neither a package nor a folder: a-file"},
  };
  for (const auto& [args, said] : cases) {
    SCOPED_TRACE(said);
    const RunResult run = RunProgram(Tzk(), args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.error.find(said), std::string::npos) << run.error;
    EXPECT_FALSE(IsMountPoint(mountpoint_));
  }
  // A command line that is incomplete exits 2, unlike the failures above, which exit 1.
  EXPECT_EQ(RunProgram(Tzk(), {"mount", "game.tzk"}).exitCode, 2);  // no MOUNTPOINT
}

TEST_F(MountTest, ServesTheLayersAsOneTheLaterWinningEachFileWithItsOwnModes) {
  // Each package has its own source folder, or mod.tzk would pack base's files as well. All three
  // layers differ in what they hold: a/x is in two packages, y in base and the loose folder,
  // keep.txt in base alone.
  BuildPackage({{"a/x", "base"}, {"y", "one"}, {"keep.txt", "keep"}}, "base.tzk", "base");
  BuildPackage({{"a/x", "mod"}, {"b/new", "new"}}, "mod.tzk", "mod");
  WriteFile("work/y", "work");
  WriteFile("work/c/d", "deep");
  SetPermissionBits("base.tzk", 0640);
  SetPermissionBits("mod.tzk", 0644);
  SetPermissionBits("work/y", 0600);
  SetPermissionBits("work/c/d", 0644);
  MOUNT_OR_SKIP(std::vector<std::string>{"base.tzk", "mod.tzk", "work"});
  EXPECT_EQ(
      TreeContents(mountpoint_),
      (std::vector<std::pair<std::string, std::string>>{
          {"a/x", "mod"}, {"b/new", "new"}, {"c/d", "deep"}, {"keep.txt", "keep"}, {"y", "work"}}));
  // A file is its layer's to let read; a folder lets read only whom every layer lets.
  const RunResult find = RunProgram("/usr/bin/find", {mountpoint_.string(), "-printf", "%m %P\n"});
  std::vector<std::string> found = Lines(find.output);
  std::sort(found.begin(), found.end());
  // y shows 0400 from the loose file's 0600, not base's 0440. The folders show 0550 because
  // base.tzk's 0640 lets others read nothing, and that holds even for c, which only the loose
  // folder has.
  EXPECT_EQ(found, (std::vector<std::string>{"400 y", "440 keep.txt", "444 a/x", "444 b/new",
                                             "444 c/d", "550 ", "550 a", "550 b", "550 c"}));

  StopServing();

  // A loose file that is no longer the one mounted reads as an error, never as other bytes.
  MOUNT_OR_SKIP(std::vector<std::string>{"base.tzk", "work"});
  // The new contents differ in length as well, 7 bytes for 4. cat must fail and print nothing,
  // neither the old bytes nor the new.
  WriteFile("work/y", "changed");
  const RunResult changed = RunProgram("/bin/cat", {(mountpoint_ / "y").string()});
  EXPECT_NE(changed.exitCode, 0);
  EXPECT_EQ(changed.output, "");
  StopServing();

  // What no layer serves, each line naming its layer; a name a later layer wins is not listed.
  WriteFile("hostile.tzk", RawPackage("0123456789", {{"../escape", 0, 4}, {"good", 0, 4}}));
  // Both names are in both packages, so only later.tzk's lines are expected. Its "good" covers
  // bytes 4 to 104 of ten, which puts it outside the file.
  WriteFile("later.tzk", RawPackage("0123456789", {{"good", 4, 100}, {"../escape", 0, 4}}));
  const RunResult listed =
      RunProgram(Tzk(), {"mount", "hostile.tzk", "later.tzk", "work", "--list-hidden"});
  EXPECT_EQ(listed.exitCode, 0) << listed.error;
  EXPECT_EQ(Lines(listed.output),
            (std::vector<std::string>{"later.tzk: not served, data outside the package file: good",
                                      "later.tzk: not served, unsafe name: ../escape"}));
}

TEST_F(MountTest, AFolderShowsNoLayersNamesToWhomThatLayerDoesNotLetRead) {
  if (const std::string why = WhyNotAsOtherUsers(); !why.empty()) GTEST_SKIP() << why;
  BuildPackage({{"sounds/door.wav", "door"}}, "base.tzk", "base");
  BuildPackage({{"sounds/secret.wav", "secret"}}, "secret.tzk", "secret");
  SetPermissionBits("base.tzk", 0644);
  const std::string folder = (mountpoint_ / "sounds").string();
  // base.tzk is readable by all in both rounds, so the second layer's mode alone decides. At 0600
  // the whole folder is refused, door.wav's name included, since one listing would show the names
  // of both layers.
  for (const auto& [mode, attackerReads] : {std::pair{0600u, false}, std::pair{0644u, true}}) {
    SCOPED_TRACE("the second layer's mode " + std::to_string(mode));
    SetPermissionBits("secret.tzk", mode);
    MOUNT_OR_SKIP(std::vector<std::string>{"base.tzk", "secret.tzk"}, {"--allow-other"});
    const RunResult ls = RunProgramAs(kAttackerUid, "/bin/ls", {folder});
    const RunResult cat = RunProgramAs(kAttackerUid, "/bin/cat", {folder + "/secret.wav"});
    if (attackerReads) {
      EXPECT_EQ(ls.output, "door.wav\nsecret.wav\n") << ls.error;
      EXPECT_EQ(cat.output, "secret") << cat.error;
    } else {
      EXPECT_NE(ls.error.find("Permission denied"), std::string::npos) << ls.error;
      EXPECT_EQ(ls.output, "");
      EXPECT_EQ(cat.output, "");
    }
    StopServing();
  }
}

// A folder inside a loose layer that keeps others out keeps them out of the mount's folders too:
// neither its names nor its files show through --allow-other to whom it does not let in.
TEST_F(MountTest, AFolderOfALooseLayerKeepsThroughTheMountWhomItKeepsOut) {
  if (const std::string why = WhyNotAsOtherUsers(); !why.empty()) GTEST_SKIP() << why;
  WriteFile("work/private/key.txt", "the key");
  // The layer's top folder and the file itself are open to all, which leaves the mode of
  // work/private as the one thing that changes between the rounds.
  SetPermissionBits("work", 0755);
  SetPermissionBits("work/private/key.txt", 0644);
  const std::string folder = (mountpoint_ / "private").string();
  for (const auto& [mode, attackerReads] : {std::pair{0700u, false}, std::pair{0755u, true}}) {
    SCOPED_TRACE("the folder's mode " + std::to_string(mode));
    SetPermissionBits("work/private", mode);
    // First makes sure that the folder on disk treats this user as the round assumes. Otherwise a
    // refusal through the mount could come from some folder further up.
    ASSERT_EQ(AsUser(kAttackerUid, [] { return !ReadFile("work/private/key.txt").empty(); }),
              attackerReads);
    MOUNT_OR_SKIP(std::vector<std::string>{"work"}, {"--allow-other"});
    const RunResult ls = RunProgramAs(kAttackerUid, "/bin/ls", {folder});
    // The file's own mode is 0644, so when this is refused it is the folder above it that keeps
    // the user out.
    const RunResult cat = RunProgramAs(kAttackerUid, "/bin/cat", {folder + "/key.txt"});
    if (attackerReads) {
      EXPECT_EQ(ls.output, "key.txt\n") << ls.error;
      EXPECT_EQ(cat.output, "the key") << cat.error;
    } else {
      EXPECT_NE(ls.error.find("Permission denied"), std::string::npos) << ls.error;
      EXPECT_EQ(ls.output, "");
      EXPECT_EQ(cat.output, "");
    }
    StopServing();
  }
}

}  // namespace
}  // namespace tzk::test

#endif  // TZK_MOUNT
