// The tree tzk mount serves: which entries become which files, and which are not served.
#include "mount/tree.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tzk::mount {
namespace {

// Every file of the tree by path, with the entry it serves, in path order.
void Files(const Tree& tree, std::uint32_t at, const std::string& path,
           std::vector<std::pair<std::string, std::size_t>>* files) {
  // Children are visited in the order the tree lists them, and nothing is sorted here, so a wrong
  // listing order fails the comparison.
  for (const std::uint32_t child : tree.node(at).children) {
    const Node& node = tree.node(child);
    const std::string below = path.empty() ? node.name : path + "/" + node.name;
    if (node.directory) {
      Files(tree, child, below, files);
    } else {
      // The entry is the position in the vector given to Build, which is how the expected lists
      // tell apart entries with the same path.
      files->emplace_back(below, node.entry);
    }
  }
}

// By default an entry is one byte at offset 0, which lies inside the package sizes used here.
// Entries made this way overlap, which does not hide them, so cases about names are decided by the
// names alone.
Entry At(std::string name, std::uint32_t offset = 0, std::uint32_t size = 1) {
  return Entry{std::move(name), offset, size};
}

// Numbers in the last three lists are positions in entries. A renamed entry is in served as well,
// under its new path, while a hidden one is not.
struct Case {
  const char* what;
  std::vector<Entry> entries;
  std::vector<std::pair<std::string, std::size_t>> served;  // path, entry
  std::vector<std::pair<std::size_t, Hidden>> hidden;
  std::vector<std::pair<std::size_t, std::string>> renamed;
};

// The tree of `c.entries`, in a package file of 100 bytes, serves, hides and renames as `c` says.
void ExpectTree(const Case& c) {
  SCOPED_TRACE(c.what);
  const Tree tree = Tree::Build(c.entries, 100);
  std::vector<std::pair<std::string, std::size_t>> served;
  Files(tree, Tree::kRoot, "", &served);
  EXPECT_EQ(served, c.served);
  // Looks up each listed path again, so walking the children and finding by path must agree on the
  // same entry.
  for (const auto& [path, entry] : served) {
    const std::optional<std::uint32_t> found = tree.Find(path);
    EXPECT_TRUE(found && tree.node(*found).entry == entry) << "not found: " << path;
  }
  // Order counts here and for the renamed entries below: both are expected by rising entry number.
  std::vector<std::pair<std::size_t, Hidden>> hidden;
  for (const HiddenEntry& h : tree.hidden()) hidden.emplace_back(h.entry, h.reason);
  EXPECT_EQ(hidden, c.hidden);
  std::vector<std::pair<std::size_t, std::string>> renamed;
  for (const RenamedEntry& r : tree.renamed()) renamed.emplace_back(r.entry, r.servedAs);
  EXPECT_EQ(renamed, c.renamed);
}

TEST(MountTree, ServesWhatCanBeAFileTheSameWayEveryTime) {
  // One byte over the 255 a component may have. The same case serves a name of exactly 255.
  const std::string longName(256, 'n');
  // Some cases turn on numbers or order. In a package of 100 bytes, "out" ends at 95 + 10 = 105
  // and is hidden, and "far" starts at 200 and is hidden though it is empty. Where a, a/b and a~1
  // are all entries, the file a becomes a~2 even though a~1 comes after it, so a name beside must
  // avoid later entries too. The name with a NUL is built with its length, as it would otherwise
  // end at the NUL.
  const std::vector<Case> cases = {
      {"folders from components",
       {At("a/b.txt"), At("c"), At("a/d/e")},
       {{"a/b.txt", 0}, {"a/d/e", 2}, {"c", 1}},
       {},
       {}},
      {"names of one folder in a row, spelt alike or not; one ending in a separator is not served",
       {At("d/x"), At("d/y"), At("d\\z"), At("d//w"), At("e/"), At("e/f"), At("g"), At("h")},
       {{"d/w", 3}, {"d/x", 0}, {"d/y", 1}, {"d/z", 2}, {"e/f", 5}, {"g", 6}, {"h", 7}},
       {{4, Hidden::kUnsafeName}},
       {}},
      {"either separator, runs as one: one path, the first wins",
       {At("a\\b"), At("a//b"), At("x\\\\y")},
       {{"a/b", 0}, {"x/y", 2}},
       {{1, Hidden::kDuplicate}},
       {}},
      {"unsafe names are not served",
       {At("../up"), At("/abs"), At("a/./b"), At(""), At(std::string("n\0ul", 4)), At("ok")},
       {{"ok", 5}},
       {{0, Hidden::kUnsafeName},
        {1, Hidden::kUnsafeName},
        {2, Hidden::kUnsafeName},
        {3, Hidden::kUnsafeName},
        {4, Hidden::kUnsafeName}},
       {}},
      {"data outside the file is not served; overlapping data is",
       {At("in", 0, 10), At("over", 5, 10), At("out", 95, 10), At("far", 200, 0)},
       {{"in", 0}, {"over", 1}},
       {{2, Hidden::kOutside}, {3, Hidden::kOutside}},
       {}},
      {"a component longer than 255 bytes is not served",
       {At("d/" + longName), At(std::string(255, 'n'))},
       {{std::string(255, 'n'), 1}},
       {{0, Hidden::kTooLong}},
       {}},
      {"a file before the folder of its name goes beside it",
       {At("a"), At("a/b")},
       {{"a/b", 1}, {"a~1", 0}},
       {},
       {{0, "a~1"}}},
      {"after it too, to the first name no entry has",
       {At("a/b"), At("a"), At("a~1")},
       {{"a/b", 0}, {"a~1", 2}, {"a~2", 1}},
       {},
       {{1, "a~2"}}},
      {"nested clashes, each in its folder",
       {At("a"), At("a/b"), At("a/b/c")},
       {{"a/b/c", 2}, {"a/b~1", 1}, {"a~1", 0}},
       {},
       {{0, "a~1"}, {1, "a/b~1"}}},
      {"a duplicate of a clashing file is not served",
       {At("a"), At("a"), At("a/b")},
       {{"a/b", 2}, {"a~1", 0}},
       {{1, Hidden::kDuplicate}},
       {{0, "a~1"}}},
      {"names that differ only in case are two files",
       {At("A.txt"), At("a.txt")},
       {{"A.txt", 0}, {"a.txt", 1}},
       {},
       {}},
  };
  for (const Case& c : cases) ExpectTree(c);
}

// `count` components of `component`, joined by `separator`.
std::string Deep(std::size_t count, const std::string& component, const std::string& separator) {
  std::string name;
  // The separator goes before each component but the first, so the length is count components and
  // count - 1 separators.
  for (std::size_t i = 0; i < count; ++i) name += (i == 0 ? "" : separator) + component;
  return name;
}

TEST(MountTree, ServesDeepNamesThatALookupCanReachAndHidesDeeperOnes) {
  const std::string deepest = Deep(2000, "a", "/");                  // 3,999 bytes
  const std::string longest = Deep(16, std::string(255, 'l'), "/");  // 4,095 bytes
  // The cut leaves 254 bytes in the last component, and "/x" brings the path to 4,096. No
  // component is too long, so only the length of the path can hide it.
  const std::string tooLong = longest.substr(0, 4094) + "/x";
  // With doubled separators the name is spelt in 2,000 + 2 * 1,999 = 5,998 bytes but served in
  // 3,999, so it passes. In the last case the file is deepest without its last component, 3,997
  // bytes, and "~1" takes it to 3,999.
  const std::vector<Case> cases = {
      {"2,000 components of one byte", {At(deepest)}, {{deepest, 0}}, {}, {}},
      {"a path of 4,095 bytes; one of 4,096 is not served",
       {At(longest), At(tooLong)},
       {{longest, 0}},
       {{1, Hidden::kPathTooLong}},
       {}},
      {"runs of separators count as one, so the path served is the measure",
       {At(Deep(2000, "a", "//"))},
       {{deepest, 0}},
       {},
       {}},
      {"20,000 and 40,000 components are not served",
       {At(Deep(20000, "a", "/")), At(Deep(40000, "a", "\\")), At("ok")},
       {{"ok", 2}},
       {{0, Hidden::kPathTooLong}, {1, Hidden::kPathTooLong}},
       {}},
      {"a file beside its folder is named only when the name is short enough: this one",
       {At(deepest.substr(2)), At(deepest)},
       {{deepest, 1}, {deepest.substr(2) + "~1", 0}},
       {},
       {{0, deepest.substr(2) + "~1"}}},
  };
  for (const Case& c : cases) ExpectTree(c);

  // Not these: a component of 255 bytes gets no "~1", and a path of 4,093 bytes no "~10".
  const std::string wide(255, 'w');
  // With "~9" this path has 4,095 bytes and still fits, and so does the path with "/x" that makes
  // it a folder. "~10" would give 4,096, and a last component of 253 + 3 = 256 bytes.
  const std::string path = longest.substr(0, 4093);
  Case beside{"no name beside is short enough",
              {At(wide), At(wide + "/x"), At(path), At(path + "/x")},
              {{path + "/x", 3}},
              {{0, Hidden::kNoNameBeside}, {2, Hidden::kNoNameBeside}},
              {}};
  // These entries take "~1" to "~9" themselves, so the first free name is the one that is too
  // long. Without them the file would be served as "~1".
  for (int n = 1; n <= 9; ++n) {
    beside.entries.push_back(At(path + "~" + std::to_string(n)));
    // Entries 0 to 3 are set above, so the one just added for n = 1 is entry 4.
    beside.served.emplace_back(path + "~" + std::to_string(n), beside.entries.size() - 1);
  }
  // Added last because served is in path order, and the names of w sort after those that start
  // with l.
  beside.served.emplace_back(wide + "/x", 1);
  ExpectTree(beside);
}

TEST(MountTree, LooksUpByExactNameAndCountsSubfolders) {
  const Tree tree = Tree::Build({At("d/x"), At("d/e/y"), At("d/f/z"), At("top")}, 10);
  const std::optional<std::uint32_t> d = tree.Find("d");
  ASSERT_TRUE(d);
  EXPECT_TRUE(tree.node(*d).directory);
  // Counts e and f but not the file x. The root below has 1, as top is a file and the folders
  // inside d are not its own.
  EXPECT_EQ(tree.node(*d).subdirectories, 2u);
  EXPECT_EQ(tree.node(Tree::kRoot).subdirectories, 1u);
  // Lookup takes one name within a given folder and Find a whole path from the root, and both must
  // give the same node.
  EXPECT_EQ(tree.Lookup(*d, "x"), tree.Find("d/x"));
  EXPECT_EQ(tree.node(*tree.Find("d/e/y")).parent, *tree.Find("d/e"));
  EXPECT_FALSE(tree.Lookup(*d, "X"));
  // A name with a separator is not split by Lookup, though d/e/y exists.
  EXPECT_FALSE(tree.Lookup(*d, "e/y"));
  // A file on the way ends the search, so nothing is found below top.
  EXPECT_FALSE(tree.Find("top/x"));
  EXPECT_FALSE(tree.Find("d/nothing"));
}

// A folder is listed in the order a build packs it, ASCII letters folded, which is not the order
// of the bytes; every child is found in it whatever order the entries came in.
TEST(MountTree, ListsAFolderInTheOrderABuildPacksItAndFindsEachChild) {
  const Tree tree =
      Tree::Build({At("d/_u"), At("d/b"), At("d/a.txt"), At("d/B.txt"), At("d/a"), At("d/A")}, 10);
  const std::optional<std::uint32_t> d = tree.Find("d");
  ASSERT_TRUE(d);
  std::vector<std::string> listed;
  for (const std::uint32_t child : tree.node(*d).children) {
    listed.push_back(tree.node(child).name);
    // The list is ordered with case folded while names match exactly, so a search that assumed
    // byte order would miss some of these children.
    EXPECT_EQ(tree.Lookup(*d, listed.back()), child) << listed.back();
  }
  // Byte order would give A, B.txt, _u, a, a.txt, b. Folded, "A" and "a" tie and the capital comes
  // first, "b" precedes the longer "B.txt", and "_" follows the letters.
  EXPECT_EQ(listed, (std::vector<std::string>{"A", "a", "a.txt", "b", "B.txt", "_u"}));
  // "B" equals "b" once folded, but being next to it in the order is not a match.
  EXPECT_FALSE(tree.Lookup(*d, "B"));
}

TEST(MountTree, DescribesWhatIsNotServedInEntryOrder) {
  // 20 * 255 + 19 = 5,119 bytes, over the limit for a path while each component is within its own.
  const std::string deep = Deep(20, std::string(255, 'd'), "/");
  const std::string wide(255, 'w');
  const std::vector<Entry> entries = {At("a"),         At("../x"), At("a/b"), At("a/b"),
                                      At("o", 50, 60), At(deep),   At(wide),  At(wide + "/x")};
  // The tree refers to entries by number, so DescribeHidden needs the same list that Build had.
  // Renamed and hidden entries come out as one list by entry number. Entries 2 and 7 are served
  // under their own names and get no line, and "o" ends at 50 + 60 = 110, past the 100 bytes.
  EXPECT_EQ(DescribeHidden(Tree::Build(entries, 100), entries),
            (std::vector<std::string>{
                "served as a~1, a folder has its name: a",
                "not served, unsafe name: ../x",
                "not served, an earlier resource has the same path: a/b",
                "not served, data outside the package file: o",
                "not served, the path is longer than 4,095 bytes: " + deep,
                "not served, a folder has its name and a name beside it would be too long: " + wide,
            }));
}

}  // namespace
}  // namespace tzk::mount
