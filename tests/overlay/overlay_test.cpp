// Overlay: packages and folders of loose files seen as one, the later layer winning a name, and
// the merge of the view into one package.
#include <gtest/gtest.h>
#include <tzk/tzk.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/layers.h"
#include "tests/support/raw_package.h"
#include "tests/support/support.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tzk::test {
namespace {

Overlay OpenOrFail(const std::vector<std::string>& layers) {
  std::vector<fs::path> paths(layers.begin(), layers.end());
  Result<Overlay> opened = Overlay::Open(paths);
  EXPECT_TRUE(opened) << (opened ? "" : Describe(opened.error()));
  if (!opened) std::abort();
  return std::move(opened.value());
}

struct Seen {
  std::string name;
  std::size_t layer;
  std::string bytes;
  bool operator==(const Seen& o) const {
    return name == o.name && layer == o.layer && bytes == o.bytes;
  }
};
std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << s.name << "@" << s.layer << "=" << s.bytes;
}

struct Shadow {
  std::string name;
  std::size_t winner;
  std::vector<std::size_t> shadowed;
  bool operator==(const Shadow& o) const {
    return name == o.name && winner == o.winner && shadowed == o.shadowed;
  }
};
std::ostream& operator<<(std::ostream& out, const Shadow& s) {
  out << s.name << ": " << s.winner << " over";
  for (std::size_t l : s.shadowed) out << " " << l;
  return out;
}

// Each stack: what the merged view holds, in its order, from which layer, and who shadows whom.
TEST(OverlayTest, LayerStacks) {
  struct Case {
    const char* what;
    std::vector<LayerPlan> layers;
    std::vector<Seen> view;
    std::vector<Shadow> conflicts;
  };
  const std::vector<Case> cases = {
      {"a name in one layer", {P({{"a", "A"}})}, {{"a", 0, "A"}}, {}},
      {"a name in two",
       {P({{"a", "a0"}, {"b", "b0"}}), P({{"c", "c1"}, {"b", "b1!"}})},
       {{"a", 0, "a0"}, {"b", 1, "b1!"}, {"c", 1, "c1"}},
       {{"b", 1, {0}}}},
      {"a name in all",
       {P({{"x", "x0"}}), P({{"x", "x1"}}), F({{"x", "x2"}})},
       {{"x", 2, "x2"}},
       {{"x", 2, {0, 1}}}},
      {"folder over package",
       {P({{"s/a", "pa"}, {"t", "pt"}}), F({{"s/a", "loose a"}, {"s/new", "n"}})},
       {{"s/a", 1, "loose a"}, {"t", 0, "pt"}, {"s/new", 1, "n"}},
       {{"s/a", 1, {0}}}},
      {"package over folder",
       {F({{"s/a", "loose a"}}), P({{"z", "z1"}, {"s/a", "packed a"}})},
       {{"s/a", 1, "packed a"}, {"z", 1, "z1"}},
       {{"s/a", 1, {0}}}},
      // The package's first entry of a name is its own, as Package::Find has it; the layer
      // counts once among those that hold the name.
      {"a name twice in one package",
       {P({{"d", "first"}, {"e", "e0"}, {"d", "second"}}), P({{"e", "e1"}})},
       {{"d", 0, "first"}, {"e", 1, "e1"}},
       {{"e", 1, {0}}}},
      {"a name twice in the winning package",
       {P({{"d", "d0"}}), P({{"d", "first"}, {"d", "second"}})},
       {{"d", 1, "first"}},
       {{"d", 1, {0}}}},
      // Mods that name what they change in their base's order, names twice in both, and new
      // names between: each layer's first entry of a name wins it, wherever the name is found.
      {"mods in their base's order",
       {P({{"a", "a0"}, {"b", "b0"}, {"c", "c0"}, {"c", "c0 again"}, {"d", "d0"}, {"e", "e0"}}),
        P({{"b", "b1"}, {"c", "c1"}, {"c", "c1 again"}, {"x", "x1"}, {"d", "d1"}}),
        P({{"d", "d2"}, {"d", "d2 again"}, {"e", "e2"}, {"y", "y2"}})},
       {{"a", 0, "a0"},
        {"b", 1, "b1"},
        {"c", 1, "c1"},
        {"d", 2, "d2"},
        {"e", 2, "e2"},
        {"x", 1, "x1"},
        {"y", 2, "y2"}},
       {{"b", 1, {0}}, {"c", 1, {0}}, {"d", 2, {0, 1}}, {"e", 2, {0}}}},
      {"a mod over a mod, both in the base's order",
       {P({{"a", "a0"}, {"b", "b0"}, {"c", "c0"}}), P({{"b", "b1"}, {"c", "c1"}, {"n", "n1"}}),
        P({{"b", "b2"}, {"c", "c2"}, {"n", "n2"}})},
       {{"a", 0, "a0"}, {"b", 2, "b2"}, {"c", 2, "c2"}, {"n", 2, "n2"}},
       {{"b", 2, {0, 1}}, {"c", 2, {0, 1}}, {"n", 2, {1}}}},
      {"no entries at all", {P({}), F({})}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    std::vector<std::string> layers;
    for (std::size_t l = 0; l < c.layers.size(); ++l) layers.push_back(MakeLayer(c.layers[l], l));
    const Overlay overlay = OpenOrFail(layers);

    std::vector<Seen> view;
    for (const OverlayEntry found : overlay.Entries()) {
      ASSERT_TRUE(found);
      EXPECT_EQ(*found.layerPath, fs::path(layers[found.layer]));
      const Result<std::string> bytes = overlay.Read(found);
      ASSERT_TRUE(bytes) << Describe(bytes.error());
      view.push_back({found.entry->name.str(), found.layer, bytes.value()});
      // Find gives the same entry, and ReadAt the same bytes from within.
      const OverlayEntry again = overlay.Find(found.entry->name.view());
      EXPECT_EQ(again.entry, found.entry);
      char tail[16] = {};
      const Result<std::size_t> got = overlay.ReadAt(found, 1, tail, sizeof tail);
      ASSERT_TRUE(got);
      EXPECT_EQ(std::string(tail, got.value()), bytes.value().substr(1));
    }
    EXPECT_EQ(view, c.view);
    EXPECT_FALSE(overlay.Find("missing"));
    EXPECT_FALSE(overlay.Find(""));

    const Result<std::vector<Overlay::Conflict>> conflicts = overlay.Conflicts();
    ASSERT_TRUE(conflicts);
    std::vector<Shadow> shadows;
    for (const Overlay::Conflict& conflict : conflicts.value()) {
      shadows.push_back(
          {conflict.winner.entry->name.str(), conflict.winner.layer, conflict.shadowed});
    }
    EXPECT_EQ(shadows, c.conflicts);

    // The merge holds the view, in its order, and verifies clean.
    const Result<std::vector<Entry>> merged = Merge(overlay, "merged.tzk");
    ASSERT_TRUE(merged) << Describe(merged.error());
    Result<Package> package = Package::Open("merged.tzk");
    ASSERT_TRUE(package);
    std::vector<std::pair<std::string, std::string>> held, expected;
    for (const Entry& entry : package.value().Entries()) {
      held.emplace_back(entry.name.str(), package.value().Read(entry).value());
    }
    for (const Seen& seen : c.view) expected.emplace_back(seen.name, seen.bytes);
    EXPECT_EQ(held, expected);
    EXPECT_TRUE(Verify("merged.tzk").empty());
  }
}

// Stacks drawn at random, each layer taking part of an earlier one in its order, as mods do, with
// names of its own and names twice between: the view, each name's winner and Find are the ones
// a plain map of who holds what gives.
TEST(OverlayTest, RandomStacksGiveTheViewAMapGives) {
  std::mt19937 random(20261226);
  auto below = [&random](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    ScratchDir scratch;
    std::vector<std::vector<std::string>> names(2 + below(3));
    for (std::size_t l = 0; l < names.size(); ++l) {
      const std::vector<std::string>* from = l == 0 ? nullptr : &names[below(l)];
      const std::size_t count = below(24);
      for (std::size_t i = 0, taken = below(8); names[l].size() < count; ++i) {
        if (from != nullptr && taken < from->size() && below(4) != 0) {
          names[l].push_back((*from)[taken]);
          taken += 1 + (below(4) == 0 ? 1 : 0);
        } else if (!names[l].empty() && below(6) == 0) {
          names[l].push_back(names[l][below(names[l].size())]);
        } else {
          names[l].push_back("n" + std::to_string(below(40)));
        }
      }
    }
    std::vector<std::string> layers;
    for (std::size_t l = 0; l < names.size(); ++l) {
      LayerPlan plan;
      for (std::size_t i = 0; i < names[l].size(); ++i) {
        plan.files.emplace_back(names[l][i], std::to_string(l) + "." + std::to_string(i));
      }
      layers.push_back(MakeLayer(plan, l));
    }
    // The model: names in the order they first come, each won by the last layer holding it,
    // with that layer's first entry of it.
    std::vector<std::string> order;
    std::map<std::string, std::pair<std::size_t, std::size_t>> winner;
    for (std::size_t l = 0; l < names.size(); ++l) {
      std::map<std::string, bool> seenHere;
      for (std::size_t i = 0; i < names[l].size(); ++i) {
        if (seenHere[names[l][i]]) continue;
        seenHere[names[l][i]] = true;
        if (winner.count(names[l][i]) == 0) order.push_back(names[l][i]);
        winner[names[l][i]] = {l, i};
      }
    }
    const Overlay overlay = OpenOrFail(layers);
    std::vector<std::string> seenOrder;
    for (const OverlayEntry found : overlay.Entries()) {
      const std::string name = found.entry->name.str();
      seenOrder.push_back(name);
      EXPECT_EQ(overlay.Read(found).value(),
                std::to_string(winner[name].first) + "." + std::to_string(winner[name].second))
          << name;
      EXPECT_EQ(overlay.Find(name).entry, found.entry) << name;
    }
    EXPECT_EQ(seenOrder, order);
  }
}

// Refused with one code each, before anything is written: a merge's output stays as it was.
TEST(OverlayTest, BadLayersAreRefused) {
  ScratchDir scratch;
  MakeLayer(P({{"a", "A"}}), 0);
  MakeLayer(F({{"b", "B"}}), 1);
  WriteFile("junk", "not a package at all");
  struct Case {
    std::vector<std::string> layers;
    ErrorCode code;
    std::string path;
  };
  std::vector<Case> cases = {
      {{"layer0.tzk", "missing.tzk"}, ErrorCode::kNotFound, "missing.tzk"},
      {{"layer1/nothing"}, ErrorCode::kNotFound, "layer1/nothing"},
      {{"junk", "layer0.tzk"}, ErrorCode::kNotAPackage, "junk"},
      {{"layer0.tzk", "layer1", "./layer0.tzk"}, ErrorCode::kSameFile, "./layer0.tzk"},
      {{"layer1", "layer1/../layer1"}, ErrorCode::kSameFile, "layer1/../layer1"},
  };
#ifndef _WIN32
  ASSERT_EQ(::symlink("layer0.tzk", "alias.tzk"), 0);
  cases.push_back({{"layer0.tzk", "alias.tzk"}, ErrorCode::kSameFile, "alias.tzk"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Result<Overlay> opened = Overlay::Open({c.layers.begin(), c.layers.end()});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code, c.code);
    EXPECT_EQ(opened.error().path, c.path);
  }

  // A merge over one of its own layers is refused, the layer untouched.
  const std::string before = ReadFile("layer0.tzk");
  const Overlay overlay = OpenOrFail({"layer0.tzk", "layer1"});
  for (const char* target : {"layer0.tzk", "./layer0.tzk"}) {
    const Result<std::vector<Entry>> merged = Merge(overlay, target);
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().code, ErrorCode::kSameFile);
  }
  EXPECT_EQ(ReadFile("layer0.tzk"), before);
  EXPECT_EQ(StagedBeside("layer0.tzk"), 0u);
}

#ifndef _WIN32
// A loose layer holds a handle on each of its folders that has files in it. Where the process
// has too few, Open fails on the first it cannot open: never a view without that folder's files,
// whose names an earlier layer would then win.
TEST(OverlayTest, ALooseLayerOfMoreFoldersThanHandlesFailsWhole) {
  ScratchDir scratch;
  LayerPlan base = P({});
  LayerPlan work = F({});
  for (int i = 0; i < 100; ++i) {
    const std::string name = "d" + std::to_string(i) + "/f";
    base.files.emplace_back(name, "base");
    work.files.emplace_back(name, "work");
  }
  MakeLayer(base, 0);
  MakeLayer(work, 1);
  std::vector<std::string> warnings;
  OverlayOptions options;
  options.warning = [&](const Error& why) { warnings.push_back(Describe(why)); };
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit lowered = saved;
  lowered.rlim_cur = 48;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const Result<Overlay> short_ = Overlay::Open({"layer0.tzk", "layer1"}, options);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_FALSE(short_);
  EXPECT_EQ(short_.error().systemCode, EMFILE) << Describe(short_.error());
  EXPECT_EQ(warnings, std::vector<std::string>());

  // With the handles to be had, every folder's file wins.
  const Overlay overlay = OpenOrFail({"layer0.tzk", "layer1"});
  ASSERT_EQ(overlay.Entries().size(), 100u);
  for (const OverlayEntry found : overlay.Entries()) {
    EXPECT_EQ(overlay.Read(found).value(), "work") << found.entry->name;
  }
}
#endif

// The view is the one at Open: a loose file that is another file, or another size, since is an
// error, never other bytes; and a merge that meets one leaves the earlier package as it was.
TEST(OverlayTest, LooseFilesChangedSinceOpenAreErrors) {
  ScratchDir scratch;
  MakeLayer(P({{"p", "packed"}}), 0);
  MakeLayer(F({{"grown", "12345"}, {"swapped", "12345"}, {"gone", "12345"}, {"kept", "k"}}), 1);
  const Overlay overlay = OpenOrFail({"layer0.tzk", "layer1"});
  WriteFile("layer1/grown", "123456");
  WriteFile("other", "54321");
  fs::rename("other", "layer1/swapped");
  fs::remove("layer1/gone");
  const std::vector<std::pair<const char*, ErrorCode>> cases = {
      {"grown", ErrorCode::kChanged},
      {"swapped", ErrorCode::kChanged},
      {"gone", ErrorCode::kNotFound},
  };
  for (const auto& [name, code] : cases) {
    SCOPED_TRACE(name);
    const OverlayEntry found = overlay.Find(name);
    ASSERT_TRUE(found);
    const Result<std::string> read = overlay.Read(found);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, code);
    EXPECT_EQ(read.error().name, name);
    char byte = 0;
    const Result<std::size_t> readAt = overlay.ReadAt(found, 0, &byte, 1);
    ASSERT_FALSE(readAt);
    EXPECT_EQ(readAt.error().code, code);
  }
  EXPECT_EQ(overlay.Read(overlay.Find("kept")).value(), "k");

  WriteFile("earlier.tzk", "an earlier file");
  const Result<std::vector<Entry>> merged = Merge(overlay, "earlier.tzk");
  ASSERT_FALSE(merged);
  EXPECT_TRUE(merged.error().code == ErrorCode::kChanged ||
              merged.error().code == ErrorCode::kNotFound);  // whichever comes first
  EXPECT_EQ(ReadFile("earlier.tzk"), "an earlier file");
  EXPECT_EQ(StagedBeside("earlier.tzk"), 0u);

  // An entry of another overlay, or none, is not this one's.
  MakeLayer(F({{"kept", "k"}}), 2);
  const Overlay other = OpenOrFail({"layer2"});
  EXPECT_EQ(overlay.Read(other.Find("kept")).error().code, ErrorCode::kOutOfRange);
  EXPECT_EQ(overlay.Read(OverlayEntry{}).error().code, ErrorCode::kOutOfRange);
}

// A merge into a folder layer leaves out the package it replaces there, as a build leaves its
// own package out; and reads from several threads at once give every layer's bytes.
TEST(OverlayTest, MergeIntoAFolderLayerAndReadsFromThreads) {
  ScratchDir scratch;
  MakeLayer(P({{"a", "packed a"}, {"b", "packed b"}}), 0);
  MakeLayer(F({{"a", "loose a"}, {"game.tzk", "an earlier merge"}, {"c/d", "loose d"}}), 1);
  const Overlay overlay = OpenOrFail({"layer0.tzk", "layer1"});
  ASSERT_TRUE(Merge(overlay, "layer1/game.tzk"));
  Result<Package> merged = Package::Open("layer1/game.tzk");
  ASSERT_TRUE(merged);
  std::vector<std::string> names;
  for (const Entry& entry : merged.value().Entries()) names.push_back(entry.name.str());
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(std::count(names.begin(), names.end(), "game.tzk"), 0);

  std::vector<std::string> expected;
  for (const OverlayEntry found : overlay.Entries()) {
    if (found.entry->name != "game.tzk") expected.push_back(overlay.Read(found).value());
  }
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        std::size_t k = 0;
        for (const OverlayEntry found : overlay.Entries()) {
          if (found.entry->name == "game.tzk") continue;
          char bytes[32] = {};
          const Result<std::size_t> got = overlay.ReadAt(found, 0, bytes, sizeof bytes);
          if (!got || std::string(bytes, got.value()) != expected[k]) ++wrong[t];
          ++k;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

#ifndef _WIN32
// A folder layer that another user owns is walked as a build walks it: the owner's links out of
// it are left out, and swapping one of its files for a link after Open reaches nothing either.
TEST(OverlayTest, AnotherUsersFolderLeadsToNoneOfRootsFiles) {
  if (const std::string why = WhyNotAsOtherUsers(); !why.empty()) GTEST_SKIP() << why;
  ScratchDir scratch;
  const std::string top = fs::current_path().string();
  WriteFile("secret", "root's secret");
  SetPermissionBits("secret", 0600);
  WriteFile("mod/own.txt", "the mod's own");
  WriteFile("mod/swap.txt", "swapped later");
  for (const char* path : {"mod", "mod/own.txt", "mod/swap.txt"}) GiveTo(path, kAttackerUid);
  ASSERT_TRUE(AsUser(kAttackerUid, [&] {
    return ::symlink((top + "/secret").c_str(), "mod/abs.txt") == 0 &&
           ::symlink("../secret", "mod/rel.txt") == 0;
  }));
  MakeLayer(P({{"abs.txt", "base"}}), 0);

  std::vector<Error> warned;
  OverlayOptions options;
  options.warning = [&](const Error& e) { warned.push_back(e); };
  Result<Overlay> opened = Overlay::Open({"layer0.tzk", "mod"}, options);
  ASSERT_TRUE(opened);
  const Overlay& overlay = opened.value();
  ASSERT_EQ(warned.size(), 2u);
  for (const Error& e : warned) EXPECT_EQ(e.code, ErrorCode::kLink) << e.path;
  EXPECT_EQ(overlay.Find("abs.txt").layer, 0u);  // the package's, not the link's
  EXPECT_FALSE(overlay.Find("rel.txt"));

  ASSERT_TRUE(AsUser(kAttackerUid, [&] {
    return ::unlink("mod/swap.txt") == 0 && ::symlink("../secret", "mod/swap.txt") == 0;
  }));
  const Result<std::string> read = overlay.Read(overlay.Find("swap.txt"));
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().code, ErrorCode::kOther);
  ASSERT_FALSE(Merge(overlay, "merged.tzk"));
  EXPECT_FALSE(fs::exists("merged.tzk"));
}
#endif

}  // namespace
}  // namespace tzk::test
