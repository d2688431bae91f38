// The block evaluator on its own: every index of a block is handed out
// exactly once, whatever the pool, the size of the block or its cost; a
// block below the threshold (or with no pool) is one range on the calling
// thread, so that the serial path is the same body; whole tasks of a batch
// each run once.
#include "common/block_evaluator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace mvtbox {
namespace {

struct Case {
  int threads;
  std::int64_t count;
  std::int64_t units;
};

TEST(BlockEvaluator, EveryIndexOnceOnEveryPool) {
  const Case cases[] = {
      {1, 1, 1},          {1, 1000, 1 << 20}, {2, 2, 1 << 20},     {2, 1000, 1},
      {2, 1000, 3},       {3, 7, 1 << 20},    {3, 100000, 5},      {8, 1, 1 << 20},
      {8, 4097, 1 << 10}, {8, 123457, 1},     {8, 123457, 1000000}, {8, 3, INT64_MAX / 2},
  };
  for (const Case& c : cases) {
    ThreadPool pool(c.threads);
    const BlockEvaluator evaluator(&pool);
    std::vector<std::atomic<int>> seen(static_cast<std::size_t>(c.count));
    std::atomic<int> bad_slot{0};
    evaluator.run(c.count, c.units, [&](std::size_t begin, std::size_t end, int slot) {
      if (slot < 0 || slot >= evaluator.slots()) bad_slot.fetch_add(1);
      for (std::size_t i = begin; i < end; ++i) seen[i].fetch_add(1);
    });
    for (std::int64_t i = 0; i < c.count; ++i)
      ASSERT_EQ(seen[static_cast<std::size_t>(i)].load(), 1)
          << c.threads << " threads, count " << c.count << ", index " << i;
    EXPECT_EQ(bad_slot.load(), 0);

    std::vector<double> values(static_cast<std::size_t>(c.count), -1.0);
    evaluator.evaluate(c.count, c.units, values.data(),
                       [](std::size_t i, int) { return static_cast<double>(i) / 3.0; });
    for (std::int64_t i = 0; i < c.count; ++i)
      ASSERT_EQ(values[static_cast<std::size_t>(i)], static_cast<double>(i) / 3.0);
  }
}

// Below the threshold, with one thread, or with no pool at all, the body runs
// once over the whole block as slot 0 on the calling thread.
TEST(BlockEvaluator, SerialCaseIsOneRangeOnTheCallingThread) {
  ThreadPool two(2), eight(8), one(1);
  const struct {
    const ThreadPool* pool;
    std::int64_t count, units;
  } cases[] = {
      {nullptr, 100000, 1 << 20},
      {&one, 100000, 1 << 20},
      {&two, kParallelMinWork - 1, 1},
      {&eight, 2 * kParallelMinWork - 1, 1},
      {&eight, 1, 1 << 20},
  };
  for (const auto& c : cases) {
    const BlockEvaluator evaluator(const_cast<ThreadPool*>(c.pool));
    EXPECT_FALSE(evaluator.worth_parallel(c.count, c.units));
    int calls = 0;
    const std::thread::id caller = std::this_thread::get_id();
    evaluator.run(c.count, c.units, [&](std::size_t begin, std::size_t end, int slot) {
      ++calls;
      EXPECT_EQ(begin, 0u);
      EXPECT_EQ(end, static_cast<std::size_t>(c.count));
      EXPECT_EQ(slot, 0);
      EXPECT_EQ(std::this_thread::get_id(), caller);
    });
    EXPECT_EQ(calls, 1);
  }
  // At the threshold the pool takes part.
  EXPECT_TRUE(BlockEvaluator(&two).worth_parallel(kParallelMinWork, 1));
  EXPECT_TRUE(BlockEvaluator(&eight).worth_parallel(2 * kParallelMinWork, 1));
  // An empty block calls nothing.
  BlockEvaluator(&eight).run(0, 1, [](std::size_t, std::size_t, int) { FAIL(); });
}

TEST(BlockEvaluator, EachTaskOnceWithItsSlot) {
  for (const int threads : {1, 2, 5}) {
    ThreadPool pool(threads);
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{999}}) {
      std::vector<std::atomic<int>> seen(count);
      std::atomic<int> bad_slot{0};
      BlockEvaluator(&pool).each(count, [&](std::size_t i, int slot) {
        if (slot < 0 || slot >= threads) bad_slot.fetch_add(1);
        seen[i].fetch_add(1);
      });
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(seen[i].load(), 1);
      EXPECT_EQ(bad_slot.load(), 0);
    }
  }
}

}  // namespace
}  // namespace mvtbox
