// tzk::Name and the arena of a package's names: what a name holds, owned or borrowed, and the
// rule that a copy always owns its bytes.
#include <gtest/gtest.h>
#include <tzk/tzk.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "format/directory.h"

namespace tzk::test {
namespace {

static_assert(sizeof(void*) != 8 || sizeof(Name) == 8, "a Name is one pointer");

const std::string kLong(3 << 20, 'x');  // longer than an arena chunk

// Each text as a Name made from a string and as one borrowed from an arena: the same bytes, a
// NUL after them, and ownership as made.
TEST(NameTest, HoldsItsBytesOwnedOrBorrowed) {
  const std::string texts[] = {"", "a", "sounds/door.wav", std::string("nul\0inside", 10), kLong};
  NameArena arena;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 20));
    const Name owned(text);
    const Name borrowed = arena.Add(text);
    for (const Name* name : {&owned, &borrowed}) {
      EXPECT_EQ(name->size(), text.size());
      EXPECT_EQ(name->empty(), text.empty());
      EXPECT_EQ(name->view(), text);
      EXPECT_EQ(name->str(), text);
      EXPECT_EQ(std::string_view(*name), text);
      EXPECT_EQ(name->c_str()[text.size()], '\0');
      EXPECT_EQ(name->data(), name->c_str());
    }
    EXPECT_TRUE(owned.owned());
    EXPECT_FALSE(borrowed.owned());
  }
  EXPECT_FALSE(Name().owned());
  EXPECT_STREQ(Name().c_str(), "");
}

// A copy owns its bytes, whatever it was copied from, and outlives the arena; a move takes what
// the name had, borrowed or owned, and leaves an empty name.
TEST(NameTest, CopiesOwnMovesMove) {
  std::optional<NameArena> arena;
  arena.emplace();
  const Name borrowed = arena->Add("d/entry.wav");
  Name copy = borrowed;
  Name assigned;
  assigned = borrowed;
  EXPECT_TRUE(copy.owned());
  EXPECT_TRUE(assigned.owned());
  EXPECT_NE(copy.data(), borrowed.data());

  Name moved = std::move(copy);
  EXPECT_TRUE(moved.owned());
  EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from Name is empty, as said
  Name movedBorrowed(arena->Add("kept"));
  EXPECT_FALSE(movedBorrowed.owned());
  Name other = Name("x");
  other = std::move(movedBorrowed);
  EXPECT_FALSE(other.owned());
  EXPECT_EQ(other, "kept");

  // Entries copied out of a directory stay whole once its arena is gone.
  std::vector<Entry> entries = {{arena->Add("a/b"), 1, 2}, {arena->Add("c"), 3, 4}};
  const std::vector<Entry> copied = entries;
  entries.clear();
  arena.reset();
  EXPECT_EQ(copied[0].name, "a/b");
  EXPECT_EQ(copied[1].name, "c");
  EXPECT_EQ(moved, "d/entry.wav");
  EXPECT_EQ(assigned, "d/entry.wav");
}

TEST(NameTest, ComparesWithEveryKindOfString) {
  NameArena arena;
  const Name b = arena.Add("b");
  const std::string bs = "b";
  const std::string_view bv = "b";
  EXPECT_TRUE(b == Name("b") && b == bs && b == bv && b == "b");
  EXPECT_TRUE(Name("b") == b && bs == b && bv == b && "b" == b);
  EXPECT_TRUE(b != Name("c") && b != std::string("c") && b != std::string_view("c") && b != "c");
  EXPECT_TRUE("c" != b && std::string("c") != b);
  EXPECT_TRUE(Name("a") < b && b < Name("c") && b < std::string_view("ba") && "a" < b);
  EXPECT_FALSE(b < b);
  // Bytes compare as bytes: a NUL is one of them, and no end.
  EXPECT_NE(Name(std::string("b\0", 2)), b);
  EXPECT_TRUE(b < Name(std::string("b\0", 2)));
  EXPECT_EQ("x/" + b, "x/b");
  EXPECT_EQ(b + ".wav", "b.wav");
  EXPECT_EQ(std::string("x/") + b + std::string("/"), "x/b/");
  EXPECT_EQ(testing::PrintToString(b), "\"b\"");
}

// Many names across many chunks, long ones among them: each keeps its bytes, and an arena
// moved or absorbed into another keeps every block where it was.
TEST(NameTest, ArenaKeepsEveryBlockInPlace) {
  NameArena arena;
  std::vector<Name> names;
  std::vector<std::string> texts;
  for (int i = 0; i < 100000; ++i) {
    texts.push_back(i % 5000 == 0 ? std::string(400000 + i, 'L') : "n" + std::to_string(i));
    names.push_back(arena.Add(texts.back()));
  }
  NameArena moved = std::move(arena);
  NameArena absorbing;
  const Name early = absorbing.Add("early");
  absorbing.Absorb(std::move(moved));
  names.push_back(absorbing.Add("late"));
  texts.push_back("late");
  for (std::size_t i = 0; i < names.size(); ++i) ASSERT_EQ(names[i], texts[i]) << i;
  EXPECT_EQ(early, "early");
  // Keep borrows a borrowed name's block, and copies an owned one.
  EXPECT_EQ(absorbing.Keep(names[1]).data(), names[1].data());
  const Name own("own");
  const Name kept = absorbing.Keep(own);
  EXPECT_FALSE(kept.owned());
  EXPECT_NE(kept.data(), own.data());
  EXPECT_EQ(kept, "own");
}

}  // namespace
}  // namespace tzk::test
