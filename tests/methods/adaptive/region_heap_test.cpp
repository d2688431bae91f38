#include "methods/adaptive/region_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace mvtbox {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Heap {
  std::vector<double> keys;  // region_error of regions 1..
  std::vector<double> slots = std::vector<double>(32, 99.0);  // stale numbers
  int size = 0;

  void insert(double key) {
    keys.push_back(key);
    size = static_cast<int>(keys.size());
    trestr(size, size, slots.data(), keys.data());
  }
  void replace_root(double key) {
    const int root = static_cast<int>(slots[0]);
    keys[root - 1] = key;
    trestr(root, size, slots.data(), keys.data());
  }
  int at(int position) const { return static_cast<int>(slots[position - 1]); }
  double key_at(int position) const { return keys[at(position) - 1]; }
  bool ordered() const {
    for (int p = 2; p <= size; ++p)
      if (key_at(p) > key_at(p / 2)) return false;
    return true;
  }
  bool holds_each_region_once() const {
    std::vector<int> regions;
    for (int p = 1; p <= size; ++p) regions.push_back(at(p));
    std::sort(regions.begin(), regions.end());
    for (int k = 0; k < size; ++k)
      if (regions[k] != k + 1) return false;
    return true;
  }
};

TEST(Trestr, InsertionsAndRootReplacementsKeepTheLargestOnTop) {
  Heap h;
  const double keys[] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5};
  for (double k : keys) {
    h.insert(k);
    EXPECT_TRUE(h.ordered());
    EXPECT_TRUE(h.holds_each_region_once());
  }
  EXPECT_EQ(h.at(1), 6);  // key 9
  // Repeatedly lowering the root visits the keys in non-increasing order.
  std::vector<double> tops;
  for (std::size_t k = 0; k < std::size(keys); ++k) {
    tops.push_back(h.key_at(1));
    h.replace_root(-1.0 - static_cast<double>(k));
    EXPECT_TRUE(h.ordered());
    EXPECT_TRUE(h.holds_each_region_once());
  }
  std::vector<double> sorted(std::begin(keys), std::end(keys));
  std::sort(sorted.rbegin(), sorted.rend());
  EXPECT_EQ(tops, sorted);
}

TEST(Trestr, StaleRootNumberAtTheStart) {
  for (double stale : {1.0, 0.0, 5.0, kNaN}) {
    Heap h;
    h.slots[0] = stale;
    h.insert(2.0);
    EXPECT_EQ(h.at(1), 1);
  }
}

TEST(Trestr, EqualKeysStayWhereTheyAre) {
  Heap h;
  h.insert(5.0);
  h.insert(5.0);  // equal to its parent: does not rise
  EXPECT_EQ(h.at(1), 1);
  EXPECT_EQ(h.at(2), 2);
  h.insert(5.0);
  // Root lowered below two equal children: the left one moves up.
  h.replace_root(1.0);
  EXPECT_EQ(h.at(1), 2);
  EXPECT_EQ(h.at(2), 1);
  EXPECT_EQ(h.at(3), 3);
  // Root raised back to the children's key: it stays at the root.
  h.replace_root(5.0);
  EXPECT_EQ(h.at(1), 2);
}

TEST(Trestr, NaNKeysRiseToTheRootAndStayThere) {
  Heap h;
  for (double k : {4.0, 3.0, 2.0, 1.0}) h.insert(k);
  h.insert(kNaN);  // region 5 rises past every key
  EXPECT_EQ(h.at(1), 5);
  h.replace_root(kNaN);  // re-placed from the root, it stays
  EXPECT_EQ(h.at(1), 5);
  h.replace_root(0.5);  // a number again: it sinks below the others
  EXPECT_EQ(h.at(1), 1);
  EXPECT_TRUE(h.ordered());
  EXPECT_TRUE(h.holds_each_region_once());
}

}  // namespace
}  // namespace mvtbox
