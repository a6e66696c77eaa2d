#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "container_support.hpp"
#include "vq_intpair_map.h"

namespace {

using vq_test::stdout_of;

class PairMap : public testing::Test {
 protected:
  void TearDown() override { Kill_Intpair_Map(map_); }
  Intpair_Map *map_ = New_Intpair_Map();
};

TEST_F(PairMap, NewMapAndRefusedDuplicates)
{
  EXPECT_EQ(11, map_->length);
  EXPECT_EQ(10, map_->base);
  EXPECT_EQ(nullptr, map_->iterator);
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(-1, map_->bucket[i].pair[0]);
    EXPECT_EQ(-1, map_->bucket[i].value);
    EXPECT_EQ(nullptr, map_->bucket[i].next);
  }
  EXPECT_EQ(1, Intpair_Map_Add(map_, 1, 2, 5));
  EXPECT_EQ(1, map_->bucket[1].pair[0]);  // (1, 2) has code 12 mod 11 = 1
  EXPECT_EQ(0, Intpair_Map_Add(map_, 1, 2, 7));
  EXPECT_EQ(5, Intpair_Map_Value(map_, 1, 2));
  EXPECT_EQ(-1, Intpair_Map_Value(map_, 2, 1));
  EXPECT_EQ(-1, Intpair_Map_Value(map_, -1, -1));

  EXPECT_EQ(1, Intpair_Map_Add_Value(map_, 1, 2, 3));
  EXPECT_EQ(8, Intpair_Map_Value(map_, 1, 2));
  EXPECT_EQ(0, Intpair_Map_Add_Value(map_, 4, 4, 3));
  EXPECT_EQ(-1, Intpair_Map_Value(map_, 4, 4));
}

TEST_F(PairMap, NegativeCodesAreRefusedAndTheCodeIsFormedIn64Bits)
{
  EXPECT_EQ(0, Intpair_Map_Add(map_, -1, 0, 4));  // code -10 mod 11 = -10
  EXPECT_EQ(-1, Intpair_Map_Value(map_, -1, 0));
  EXPECT_EQ(0, Intpair_Map_Remove(map_, -1, 0));
  EXPECT_EQ(1, Intpair_Map_Add(map_, -1, 12, 4));  // code 2
  EXPECT_EQ(4, map_->bucket[2].value);

  // x * base overflows 32 bits: 2^31 - 1 + 10·(2^31 - 1) = 11·(2^31 - 1), code 0.
  EXPECT_EQ(1, Intpair_Map_Add(map_, INT_MAX, INT_MAX, 9));
  EXPECT_EQ(9, map_->bucket[0].value);
  EXPECT_EQ(9, Intpair_Map_Value(map_, INT_MAX, INT_MAX));
  // y + x·base = 2^31 - 1 + 10·(-2^31) is negative in 64 bits.
  EXPECT_EQ(0, Intpair_Map_Add(map_, INT_MIN, INT_MAX, 1));
}

TEST_F(PairMap, RemovingTheBucketHeadMovesItsSuccessorUp)
{
  ASSERT_EQ(1, Intpair_Map_Add(map_, 1, 2, 5));
  ASSERT_EQ(1, Intpair_Map_Add(map_, 0, 12, 6));  // also code 1
  ASSERT_EQ(1, Intpair_Map_Add(map_, 2, -8, 7));  // code 12 mod 11 = 1
  EXPECT_EQ(5, Intpair_Map_Value(map_, 1, 2));
  EXPECT_EQ(6, Intpair_Map_Value(map_, 0, 12));
  EXPECT_EQ(7, Intpair_Map_Value(map_, 2, -8));

  EXPECT_EQ(1, Intpair_Map_Remove(map_, 1, 2));
  EXPECT_EQ(0, map_->bucket[1].pair[0]);
  EXPECT_EQ(12, map_->bucket[1].pair[1]);
  EXPECT_EQ(6, map_->bucket[1].value);
  EXPECT_EQ(-1, Intpair_Map_Value(map_, 1, 2));
  EXPECT_EQ(0, Intpair_Map_Remove(map_, 1, 2));

  EXPECT_EQ(1, Intpair_Map_Remove(map_, 2, -8));  // a chained entry
  EXPECT_EQ(nullptr, map_->bucket[1].next);
  EXPECT_EQ(1, Intpair_Map_Remove(map_, 0, 12));  // the head alone
  EXPECT_EQ(-1, map_->bucket[1].pair[0]);
  EXPECT_EQ(-1, map_->bucket[1].value);

  // An entry with a negative value is reused by the next Add that ends on it.
  ASSERT_EQ(1, Intpair_Map_Add(map_, 0, 1, -3));
  ASSERT_EQ(1, Intpair_Map_Add(map_, 1, -9, 4));
  EXPECT_EQ(1, map_->bucket[1].pair[0]);
  EXPECT_EQ(nullptr, map_->bucket[1].next);
  EXPECT_EQ(-1, Intpair_Map_Value(map_, 0, 1));
}

TEST_F(PairMap, PrintersByteExact)
{
  EXPECT_EQ("Int map with base 10\n", stdout_of([&] { Print_Intpair_Map(map_); }));
  Intpair_Map_Add(map_, 1, 2, 5);
  EXPECT_EQ("Int map with base 10\nbucket 1:\n(1, 2) -> 5\n", stdout_of([&] { Print_Intpair_Map(map_); }));
  Intpair_Map_Add(map_, 0, 12, 6);
  Intpair_Map_Add(map_, 0, 3, 0);
  EXPECT_EQ("Int map with base 10\nbucket 1:\n(1, 2) -> 5\n(0, 12) -> 6\nbucket 3:\n(0, 3) -> 0\n",
            stdout_of([&] { Print_Intpair_Map(map_); }));

  Intpair_Map_Entry *e = New_Intpair_Map_Entry();
  EXPECT_EQ("", stdout_of([&] { Print_Intpair_Map_Entry(e); }));
  e->pair[0] = 3;
  EXPECT_EQ("", stdout_of([&] { Print_Intpair_Map_Entry(e); }));
  e->pair[1] = 0;
  EXPECT_EQ("(3, 0) -> -1\n", stdout_of([&] { Print_Intpair_Map_Entry(e); }));
  Delete_Intpair_Map_Entry(e);
}

TEST_F(PairMap, ResetCleanAndBase)
{
  for (int k = 0; k < 40; ++k) {
    ASSERT_EQ(1, Intpair_Map_Add(map_, k, 2 * k, k));
  }
  Intpair_Map_Set_Base(map_, 7);
  EXPECT_EQ(7, map_->base);
  Intpair_Map_Iterator_Start(map_);
  Intpair_Map_Next(map_);
  Intpair_Map_Next(map_);
  Reset_Intpair_Map(map_);
  EXPECT_EQ(10, map_->base);
  EXPECT_EQ(nullptr, Intpair_Map_Next(map_));  // the walk ended with the entries it named
  for (int k = 0; k < 40; ++k) {
    EXPECT_EQ(-1, Intpair_Map_Value(map_, k, 2 * k));
  }

  // A base set on the empty map is used from then on: (1, 2) has code 2 + 3 = 5.
  Intpair_Map_Set_Base(map_, 3);
  ASSERT_EQ(1, Intpair_Map_Add(map_, 1, 2, 8));
  EXPECT_EQ(8, map_->bucket[5].value);
  Intpair_Map_Refresh(map_);
  EXPECT_EQ(8, Intpair_Map_Value(map_, 1, 2));

  Clean_Intpair_Map(map_);
  EXPECT_EQ(0, map_->length);
  EXPECT_EQ(nullptr, map_->bucket);
  EXPECT_EQ(-1, Intpair_Map_Value(map_, 1, 2));
  EXPECT_EQ(0, Intpair_Map_Add(map_, 1, 2, 3));
  EXPECT_EQ(0, Intpair_Map_Add_Value(map_, 1, 2, 3));
  EXPECT_EQ(0, Intpair_Map_Remove(map_, 1, 2));
  Intpair_Map_Iterator_Start(map_);
  EXPECT_EQ(nullptr, Intpair_Map_Next(map_));
  Intpair_Map_Set_Base(map_, 5);

  Intpair_Map *none = Make_Intpair_Map(0);
  EXPECT_EQ(0, Intpair_Map_Add(none, 0, 0, 1));
  Kill_Intpair_Map(none);
  Kill_Intpair_Map(nullptr);
}

// The walk returns every bucket head (empty ones with value -1) and every entry exactly once,
// and it survives removals of the entry it stands on.
TEST(PairMapWalk, ReturnsEveryHeadAndEntryOnce)
{
  for (int length : {1, 11, 17}) {
    Intpair_Map *map = Make_Intpair_Map(length);
    std::mt19937 rng(static_cast<unsigned>(length));
    std::uniform_int_distribution<int> coord(0, 30);
    std::map<std::pair<int, int>, int> oracle;
    for (int k = 0; k < 120; ++k) {
      const int x = coord(rng), y = coord(rng);
      const int added = Intpair_Map_Add(map, x, y, k);
      ASSERT_EQ(oracle.count({x, y}) ? 0 : 1, added);
      oracle.emplace(std::make_pair(x, y), k);
    }
    for (const auto &[key, value] : oracle) {
      ASSERT_EQ(value, Intpair_Map_Value(map, key.first, key.second));
    }

    Intpair_Map_Iterator_Start(map);
    std::set<const Intpair_Map_Entry *> heads, seen;
    std::map<std::pair<int, int>, int> walked;
    for (const Intpair_Map_Entry *e; (e = Intpair_Map_Next(map)) != nullptr;) {
      ASSERT_TRUE(seen.insert(e).second);
      if (e >= map->bucket && e < map->bucket + map->length) {
        heads.insert(e);
      }
      if (e->value >= 0) {
        walked.emplace(std::make_pair(e->pair[0], e->pair[1]), e->value);
      }
    }
    EXPECT_EQ(static_cast<size_t>(length), heads.size());
    EXPECT_EQ(oracle, walked);
    EXPECT_EQ(nullptr, Intpair_Map_Next(map));

    // Removing, during a walk, each entry just returned.
    Intpair_Map_Iterator_Start(map);
    std::map<std::pair<int, int>, int> removed;
    for (int guard = 0; guard < 1000; ++guard) {
      Intpair_Map_Entry *e = Intpair_Map_Next(map);
      if (e == nullptr) {
        break;
      }
      if (e->value >= 0) {
        const std::pair<int, int> key{e->pair[0], e->pair[1]};
        removed.emplace(key, e->value);
        ASSERT_EQ(1, Intpair_Map_Remove(map, key.first, key.second));
      }
    }
    // A head that absorbs its successor is returned again with the successor's entry.
    EXPECT_EQ(oracle, removed);
    for (const auto &[key, value] : oracle) {
      EXPECT_EQ(-1, Intpair_Map_Value(map, key.first, key.second));
    }
    Kill_Intpair_Map(map);
  }
}

// A base changed on a map holding chained entries (outside the callers' contract) leaves them in
// the chains of the old base; the walk still returns every head and entry once, each chain after
// its own head in the order it was filled, and ends. The new base puts a chained key's code before
// its bucket, after it, or below 0.
TEST(PairMapWalk, BaseChangedOverChainedEntriesStillEnds)
{
  struct Case {
    std::vector<std::pair<int, int>> keys;
    int base;
  } const cases[] = {
      {{{0, 5}, {1, 6}}, 7},                   // (1, 6): code 13 mod 11 = 2 under base 7, stored in 5
      {{{0, 5}, {1, 6}}, 15},                  // (1, 6): code 21 mod 11 = 10
      {{{1, 2}, {2, -8}, {0, 12}, {0, 3}}, 3}, // (2, -8): code -2 under base 3, stored in 1
      {{{0, 7}, {1, 8}, {0, 18}, {2, 9}, {4, 4}}, 1},  // bucket 7's last, (2, 9): code 0 under base 1
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.base);
    Intpair_Map *map = New_Intpair_Map();
    std::vector<std::vector<std::pair<int, int>>> chains(11);
    for (const auto &[x, y] : c.keys) {
      ASSERT_EQ(1, Intpair_Map_Add(map, x, y, 0));
      chains[static_cast<size_t>((y + 10 * x) % 11)].push_back({x, y});
    }
    std::vector<std::pair<int, int>> want;
    for (const auto &chain : chains) {
      if (chain.empty()) {
        want.push_back({-1, -1});
      }
      want.insert(want.end(), chain.begin(), chain.end());
    }
    Intpair_Map_Set_Base(map, c.base);
    Intpair_Map_Iterator_Start(map);
    std::vector<std::pair<int, int>> walked;
    for (const Intpair_Map_Entry *e; walked.size() <= want.size() && (e = Intpair_Map_Next(map)) != nullptr;) {
      walked.push_back({e->pair[0], e->pair[1]});
    }
    EXPECT_EQ(want, walked);
    EXPECT_EQ(nullptr, Intpair_Map_Next(map));
    Kill_Intpair_Map(map);
  }
}

TEST(PairMapWalk, RemovingTheEntryAtTheWalkingPosition)
{
  Intpair_Map *map = New_Intpair_Map();
  Intpair_Map_Add(map, 1, 2, 5);   // bucket 1 head
  Intpair_Map_Add(map, 0, 12, 6);  // chained in bucket 1
  Intpair_Map_Add(map, 0, 23, 7);  // chained in bucket 1
  Intpair_Map_Iterator_Start(map);
  Intpair_Map_Next(map);
  EXPECT_EQ(5, Intpair_Map_Next(map)->value);
  Intpair_Map_Entry *at = map->iterator;
  ASSERT_EQ(6, at->value);
  EXPECT_EQ(1, Intpair_Map_Remove(map, 0, 12));  // the chained entry under the position
  EXPECT_EQ(7, Intpair_Map_Next(map)->value);
  EXPECT_EQ(map->bucket + 2, Intpair_Map_Next(map));

  Intpair_Map_Iterator_Start(map);
  Intpair_Map_Next(map);
  Intpair_Map_Next(map);  // the position is now on (0, 23), the head's successor
  EXPECT_EQ(1, Intpair_Map_Remove(map, 1, 2));
  const Intpair_Map_Entry *moved = Intpair_Map_Next(map);
  EXPECT_EQ(map->bucket + 1, moved);
  EXPECT_EQ(7, moved->value);
  EXPECT_EQ(map->bucket + 2, Intpair_Map_Next(map));
  Kill_Intpair_Map(map);
}

}  // namespace
