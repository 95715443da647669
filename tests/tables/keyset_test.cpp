// The chunked entry storage of index tags against std::set as the model:
// random inserts and erases across many chunk splits, bounds for probes of
// every length, walks both ways and renumbering after a pack.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <set>
#include <string>

#include "tables/keyset.h"

namespace qv::xb {
namespace {

// Builds a 10-byte entry: "K" plus key % 700, padded to 6 bytes, then the record number as 4
// big-endian bytes. Plain byte order therefore sorts by key, then by record number.
std::string Entry(uint32_t key, uint32_t recno) {
  std::string e = "K" + std::to_string(key % 700);
  e.resize(6, ' ');
  for (int i = 0; i < 4; ++i) e += static_cast<char>(recno >> (24 - 8 * i));
  return e;
}

std::vector<std::string> Contents(const KeySet& k) {
  std::vector<std::string> out;
  k.ForEach([&](std::string_view e) { out.emplace_back(e); });
  return out;
}

TEST(KeySetTest, BehavesLikeAnOrderedSet) {
  std::mt19937 rng(1);
  // Every entry has the fixed width 10, which is why Insert rejects the 5-byte "short".
  KeySet keys(10);
  std::set<std::string> model;
  for (int i = 0; i < 20000; ++i) {
    const std::string e = Entry(rng(), rng() % 3000);
    if (rng() % 3 == 0) {
      // Insert and Erase report whether the set changed, just as std::set does.
      EXPECT_EQ(keys.Erase(e), model.erase(e) == 1);
    } else {
      EXPECT_EQ(keys.Insert(e), model.insert(e).second);
    }
  }
  ASSERT_EQ(keys.Size(), model.size());
  ASSERT_EQ(Contents(keys), std::vector<std::string>(model.begin(), model.end()));
  EXPECT_FALSE(keys.Insert("short"));

  for (int i = 0; i < 2000; ++i) {
    // Probes are 0..10 bytes long, sometimes with 20 bytes of 0xff appended so they run past an
    // entry's length. Both bounds must agree with std::set.
    std::string probe = Entry(rng(), rng() % 3000).substr(0, rng() % 11);
    if (rng() % 5 == 0) probe += std::string(20, '\xff');
    const auto lower = model.lower_bound(probe);
    const auto upper = model.upper_bound(probe);
    const KeySet::Pos l = keys.LowerBound(probe), u = keys.UpperBound(probe);
    ASSERT_EQ(keys.IsEnd(l), lower == model.end()) << probe;
    ASSERT_EQ(keys.IsEnd(u), upper == model.end()) << probe;
    if (lower != model.end()) {
      ASSERT_EQ(keys.At(l), *lower);
    }
    if (upper != model.end()) {
      ASSERT_EQ(keys.At(u), *upper);
    }
  }

  std::vector<std::string> backwards;
  // Walks from End backwards with Prev until IsBegin.
  for (KeySet::Pos p = keys.End(); !keys.IsBegin(p);) {
    p = keys.Prev(p);
    backwards.emplace_back(keys.At(p));
  }
  EXPECT_EQ(backwards, std::vector<std::string>(model.rbegin(), model.rend()));

  // Pack: every third record goes, the others move down.
  std::vector<uint32_t> renumber(3000, 0);
  // Indexed by old record number; 0 removes the entry. For example, 0 and 3 go, 1→1, 2→2 and 4→3.
  for (uint32_t r = 0, next = 1; r < 3000; ++r) renumber[r] = r % 3 == 0 ? 0 : next++;
  std::set<std::string> packed;
  for (const std::string& e : model) {
    // Reads the big-endian record number back from bytes 6..9.
    const uint32_t r = (static_cast<unsigned char>(e[6]) << 24) | (static_cast<unsigned char>(e[7]) << 16) |
                       (static_cast<unsigned char>(e[8]) << 8) | static_cast<unsigned char>(e[9]);
    if (renumber[r]) packed.insert(e.substr(0, 6) + Entry(0, renumber[r]).substr(6));
  }
  keys.Renumber(renumber);
  EXPECT_EQ(Contents(keys), std::vector<std::string>(packed.begin(), packed.end()));
  EXPECT_EQ(keys.Size(), packed.size());
  // Equals compares the stored entries against the sorted model.
  EXPECT_TRUE(keys.Equals(std::vector<std::string>(packed.begin(), packed.end())));
}

}  // namespace
}  // namespace qv::xb
