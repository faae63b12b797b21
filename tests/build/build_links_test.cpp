// A build of a tree that another user owns, run by root: which links it follows, and that the
// owner cannot lead it elsewhere while it runs.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <tzk/package/ostrane_tzk.h>

#include <algorithm>
#include <ctime>
#include <thread>

#include "build/build.h"
#include "faces/lines.h"
#include "format/format.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

#ifndef _WIN32

std::vector<std::string> Names(const fs::path& package) {
  platform::File file;
  EXPECT_TRUE(file.Open(package.string(), platform::File::Mode::kRead));
  format::Trailer trailer;
  std::vector<Entry> entries;
  EXPECT_EQ(format::ReadDirectory(file, &trailer, &entries).reason, format::Reason::kOk);
  std::vector<std::string> names;
  for (const Entry& e : entries) names.push_back(e.name.str());
  return names;
}

// Root's private files beside a tree that kAttackerUid owns, with a directory of the attacker's
// outside the tree too:
//   secret          root's, 0600
//   vault/key       root's, 0600, in a 0700 directory
//   attic/hop       the attacker's link to ../secret
//   tree/own.txt    the attacker's, and tree/sub/inner.txt
struct ForeignTree {
  ForeignTree() : top(fs::current_path().string()) {
    WriteFile("secret", "root's secret");
    SetPermissionBits("secret", 0600);
    WriteFile("vault/key", "root's key");
    SetPermissionBits("vault/key", 0600);
    SetPermissionBits("vault", 0700);
    WriteFile("tree/own.txt", "the tree's own");
    WriteFile("tree/sub/inner.txt", "inner");
    fs::create_directory("attic");
    for (const char* path : {"tree", "tree/own.txt", "tree/sub", "tree/sub/inner.txt", "attic"}) {
      GiveTo(path, kAttackerUid);
    }
  }
  // Links planted in the tree by the attacker, as the attacker.
  bool Plant(const std::vector<std::pair<std::string, std::string>>& links) const {
    return AsUser(kAttackerUid, [&] {
      for (const auto& [at, target] : links) {
        if (::symlink(target.c_str(), at.c_str()) != 0) return false;
      }
      return true;
    });
  }
  std::string top;  // the scratch directory, absolute
};

// The links of both users at once: root's are followed wherever they lead, the attacker's only
// where they stay inside the tree; with followLinks, every one is.
TEST(BuildLinksTest, AnotherUsersLinkOutOfTheTreeIsLeftOutUnlessLinksAreFollowed) {
  if (const std::string why = WhyNotAsOtherUsers(); !why.empty()) GTEST_SKIP() << why;
  ScratchDir scratch;
  const ForeignTree scene;
  ASSERT_TRUE(scene.Plant({
      {"tree/abs.txt", scene.top + "/secret"},
      {"tree/rel.txt", "../secret"},
      {"tree/vaultdir", scene.top + "/vault"},
      {"tree/viadir.txt", "vaultdir/key"},  // through the attacker's directory link
      {"attic/hop", "../secret"},
      {"tree/chain.txt", "../attic/hop"},  // a link outside the tree, to another
      {"tree/inside.txt", "sub/inner.txt"},
      {"tree/insidedir", "sub"},
      {"tree/roundabout.txt", "../tree/sub/inner.txt"},  // out of the tree and back in
      {"tree/sub/up", ".."},                             // back up the tree: a cycle
  }));
  // Root's own links, in the attacker's tree.
  ASSERT_EQ(::symlink((scene.top + "/secret").c_str(), "tree/root.txt"), 0);
  ASSERT_EQ(::symlink("../vault", "tree/rootdir"), 0);
  ASSERT_EQ(::symlink("../attic/hop", "tree/rootchain.txt"), 0);  // on to the attacker's link

  OstraneTzk package;
  CapturedOutput out;
  ASSERT_TRUE(package.BuildTzk("out.tzk", "tree"));
  const std::string warning =
      "Tzk: BuildTzk: Warning: Link leads out of the source directory and "
      "belongs to another user, left out: tree//";
  std::vector<std::string> lines;
  for (const char* name :
       {"abs.txt", "chain.txt", "rel.txt", "rootchain.txt", "vaultdir", "viadir.txt"}) {
    lines.push_back(warning + name);
  }
  EXPECT_EQ(out.Lines(), lines);
  EXPECT_EQ(package.GetLeftOutCount(), 6);
  EXPECT_EQ(Names("out.tzk"),
            (std::vector<std::string>{"inside.txt", "insidedir/inner.txt", "own.txt", "root.txt",
                                      "rootdir/key", "roundabout.txt", "sub/inner.txt"}));

  std::vector<Error> warned;
  BuildOptions options;
  options.followLinks = true;
  options.warning = [&](const Error& e) { warned.push_back(e); };
  const Result<BuildResult> all = build::BuildAt("all.tzk", "tree", options);
  ASSERT_TRUE(all);
  EXPECT_TRUE(warned.empty());
  EXPECT_EQ(
      Names("all.tzk"),
      (std::vector<std::string>{"abs.txt", "chain.txt", "inside.txt", "insidedir/inner.txt",
                                "own.txt", "rel.txt", "root.txt", "rootchain.txt", "rootdir/key",
                                "roundabout.txt", "sub/inner.txt", "vaultdir/key", "viadir.txt"}));

  // The core says which kind of link each was.
  options = BuildOptions{};
  options.warning = [&](const Error& e) { warned.push_back(e); };
  ASSERT_TRUE(build::BuildAt("core.tzk", "tree", options));
  ASSERT_EQ(warned.size(), 6u);
  for (const Error& e : warned) {
    SCOPED_TRACE(e.path);
    EXPECT_EQ(e.code, ErrorCode::kLink);
    EXPECT_EQ(e.subject, e.path == "tree//vaultdir" ? Subject::kDirectory : Subject::kResourceFile);
  }
}

// While builds and adds run, the attacker keeps swapping a directory of the tree with a link to
// root's vault, and a file of the tree with a link to root's secret, both links kept outside the
// tree, each swap one step (RENAME_EXCHANGE): whatever a build or `tzk add --dir` meets, no byte
// of root's files reaches a package. Either the walk meets a link and leaves it out, or it meets
// the tree's own and packs it, or (add, which opens by path what its walk found) the file opened
// is not the one found and nothing is added.
TEST(BuildLinksTest, SwappingLinksInWhileABuildRunsLeadsItNowhere) {
  if (const std::string why = WhyNotAsOtherUsers(); !why.empty()) GTEST_SKIP() << why;
#ifndef RENAME_EXCHANGE
  GTEST_SKIP() << "no RENAME_EXCHANGE on this system";
#else
  ScratchDir scratch;
  const ForeignTree scene;
  WriteFile("tree/sub/key", "harmless");  // beside tree/sub/inner.txt
  GiveTo("tree/sub/key", kAttackerUid);
  ASSERT_TRUE(
      scene.Plant({{"attic/sub", scene.top + "/vault"}, {"attic/own.txt", scene.top + "/secret"}}));
  WriteFile("base/first.txt", "first");
  ASSERT_TRUE(build::BuildAt("base.tzk", "base", BuildOptions{}));
  // Everything the swapper needs is made before it forks, and it allocates nothing after. It
  // stops when the test makes the file "stop", which it does however it ends, or after a minute.
  const std::string tree = scene.top + "/tree";
  const std::string attic = scene.top + "/attic";
  const std::string stop = scene.top + "/stop";
  struct Swapper {
    ~Swapper() {
      WriteFile(stop, "");
      if (thread.joinable()) thread.join();
    }
    std::string stop;
    std::thread thread;
  } swapper{stop, {}};
  swapper.thread = std::thread([&tree, &attic, &stop] {
    AsUser(kAttackerUid, [&] {
      const int in = ::open(tree.c_str(), O_RDONLY | O_DIRECTORY);
      const int out = ::open(attic.c_str(), O_RDONLY | O_DIRECTORY);
      if (in < 0 || out < 0) return false;
      const time_t until = ::time(nullptr) + 60;
      while (::access(stop.c_str(), F_OK) != 0 && ::time(nullptr) < until) {
        ::renameat2(in, "sub", out, "sub", RENAME_EXCHANGE);
        ::renameat2(in, "own.txt", out, "own.txt", RENAME_EXCHANGE);
      }
      return true;
    });
  });
  // Under way once the first swap has put the directory outside.
  // Seen once is enough: the next swap may well have put it back by the time it is looked at again.
  const time_t wait = ::time(nullptr) + 10;
  bool swapped = false;
  while (!(swapped = fs::is_directory(fs::symlink_status("attic/sub"))) && ::time(nullptr) < wait) {
    std::this_thread::yield();
  }
  ASSERT_TRUE(swapped) << "the swapper never swapped";

  int sawKey = 0;
  for (int round = 0; round < 200; ++round) {
    for (const int jobs : {1, 4}) {
      BuildOptions options;
      options.jobs = jobs;
      const Result<BuildResult> built = build::BuildAt("out.tzk", "tree", options);
      ASSERT_TRUE(built) << built.error().path;
      ASSERT_EQ(ReadFile("out.tzk").find("root's"), std::string::npos) << "round " << round;
      for (const std::string& name : Names("out.tzk")) sawKey += name == "sub/key";
    }
  }
  std::printf("[          ] the tree's own key was packed in %d of 400 builds\n", sawKey);
  EXPECT_GT(sawKey, 0);

  int added = 0;
  int changed = 0;
  for (int round = 0; round < 100; ++round) {
    const RunResult run =
        RunProgram(TZK_PATH, {"add", "base.tzk", "--dir", "tree", "--output", "added.tzk"});
    if (run.exitCode == 0) {
      ++added;
      ASSERT_EQ(ReadFile("added.tzk").find("root's"), std::string::npos) << "round " << round;
      fs::remove("added.tzk");
    } else {
      ASSERT_EQ(run.exitCode, 1) << run.error;
      ASSERT_FALSE(fs::exists("added.tzk"));
      changed += run.error.find(
                     "TZK: Resource file is no longer the one found, nothing was "
                     "changed: ") != std::string::npos;
    }
  }
  std::printf("[          ] of 100 adds, %d added and %d found a file swapped after the walk\n",
              added, changed);
#endif
}

#else

TEST(BuildLinksTest, AnotherUsersLinkOutOfTheTreeIsLeftOutUnlessLinksAreFollowed) {
  GTEST_SKIP() << "on Windows a build follows every link; the owner of one is not asked";
}

#endif

}  // namespace
}  // namespace tzk::test
