#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "MathLibrary/blas/Threads.hpp"

namespace {

using ixo::detail::distribute;
using ixo::detail::ThreadTables;
using ixo::detail::thread_count_from;

ixo::system_info layout(std::initializer_list<int32_t> cores) {
  ixo::system_info info{};
  int i = 0;
  for (int32_t c : cores) info.cores_per_cluster[i++] = c;
  info.num_clusters = i;
  return info;
}

TEST(ThreadCount, FromEnvironment) {
  struct Case {
    long online;
    const char* env;
    int32_t expected;
  } cases[] = {{8, nullptr, 8}, {8, "0", 1},   {8, "-3", 1},  {8, "abc", 1},
               {8, "100", 8},   {8, "6", 6},   {8, "1", 1},   {-1, nullptr, 1},
               {8, "4294967298", 2}, {8, " 3x", 3}, {8, "2", 2},  {8, "", 1},
               {0, nullptr, 1},  {1, "4", 1},  {8, "-4294967294", 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(thread_count_from(c.online, c.env), c.expected) << (c.env ? c.env : "(unset)");
  }
}

TEST(ThreadCount, DistributionOverClusters) {
  const float two[3] = {0.3f, 0.7f, 0.0f};
  const float three[3] = {0.25f, 0.5f, 0.25f};
  const float one[3] = {1.0f, 0.0f, 0.0f};
  struct Case {
    const char* name;
    ixo::system_info info;
    int32_t threads;
    const float* ratios;
    std::vector<int32_t> cluster, tgemv;
    int32_t total;
    std::vector<float> weights;
  } cases[] = {
      {"4+4, 8 threads", layout({4, 4}), 8, two, {4, 4, 0}, {0, 4, 0}, 4, {0, 1.0f, 0}},
      {"4+4, 6 threads", layout({4, 4}), 6, two, {2, 4, 0}, {0, 4, 0}, 4, {0, 1.0f, 0}},
      {"4+4, 1 thread", layout({4, 4}), 1, two, {0, 1, 0}, {0, 1, 0}, 1, {0, 1.0f, 0}},
      {"4+3+1, 8 threads", layout({4, 3, 1}), 8, three, {4, 3, 1}, {0, 3, 1}, 4,
       {0, 0.75f, 0.25f}},
      {"one cluster", layout({8}), 8, one, {8, 0, 0}, {8, 0, 0}, 8, {1.0f, 0, 0}},
      {"no cluster found", layout({1}), 15, one, {1, 0, 0}, {1, 0, 0}, 1, {1.0f, 0, 0}},
  };
  cases[5].info.num_clusters = 0;
  cases[5].tgemv = {0, 0, 0};
  cases[5].total = 0;
  cases[5].weights = {0, 0, 0};
  for (const Case& c : cases) {
    ThreadTables t = distribute(c.threads, c.info, c.ratios);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(t.cluster_threads[i], c.cluster[i]) << c.name << " " << i;
      EXPECT_EQ(t.tgemv_cluster_threads[i], c.tgemv[i]) << c.name << " " << i;
      EXPECT_FLOAT_EQ(t.tgemv_weights[i], c.weights[i]) << c.name << " " << i;
    }
    EXPECT_EQ(t.tgemv_thread_total, c.total) << c.name;
    EXPECT_FLOAT_EQ(t.het_ratio_copy[0], c.ratios[0]) << c.name;
  }
}

TEST(ThreadCount, GemvWeightsUseTheReciprocalOfTheTotal) {
  const float ratios[3] = {0.25f, 0.5f, 0.25f};
  ThreadTables t = distribute(9, layout({2, 3, 4}), ratios);
  EXPECT_EQ(t.cluster_threads[0], 2);
  EXPECT_EQ(t.tgemv_thread_total, 7);
  // 3 x (1/7) rounds to a different float than 3/7.
  EXPECT_EQ(t.tgemv_weights[1], 0.428571463f);
  EXPECT_EQ(t.tgemv_weights[0], 0.0f);
  EXPECT_EQ(t.het_ratio_copy[2], 0.25f);
}

TEST(ThreadCount, SetNumThreadsIsStable) {
  const int32_t before = ixo::get_num_threads();
  ixo::set_num_threads(0);
  EXPECT_EQ(ixo::get_num_threads(), 1);
  auto tables = ixo::get_cluster_threads_table();
  auto weights = ixo::get_tgemv_weights();
  ixo::set_num_threads(1);
  EXPECT_EQ(ixo::get_cluster_threads_table(), tables);
  EXPECT_EQ(ixo::get_tgemv_weights(), weights);
  ixo::set_num_threads(before);
  EXPECT_EQ(ixo::get_num_threads(), before);
}

// Readers of the tables see whole entries while another thread sets the count again and again.
TEST(ThreadCount, TablesReadWhileAnotherThreadSetsThem) {
  const int32_t before = ixo::get_num_threads();
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    for (int i = 0; !stop.load(); ++i) ixo::set_num_threads(i % 2 ? before : 2);
  });
  std::vector<std::thread> readers;
  std::atomic<int> bad{0};
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        const int32_t n = ixo::get_num_threads();
        if (n != before && n != 2) ++bad;
        for (int32_t v : ixo::get_cluster_threads_table()) {
          if (v < 0 || v > std::max(before, 2)) ++bad;
        }
        if (ixo::get_tgemv_thread_total() < 0) ++bad;
      }
    });
  }
  for (std::thread& t : readers) t.join();
  stop = true;
  setter.join();
  ixo::set_num_threads(before);
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(ixo::get_num_threads(), before);
}

TEST(Affinity, PinIndexWalksDown) {
  EXPECT_EQ(ixo::detail::pin_cpu_for_index(0, 8), 7u);
  EXPECT_EQ(ixo::detail::pin_cpu_for_index(9, 8), 6u);
  EXPECT_EQ(ixo::detail::pin_cpu_for_index(0x10001, 8), 6u);  // low 16 bits only
  EXPECT_EQ(ixo::detail::pin_core_total_of(layout({4, 3, 1})), 8);
  EXPECT_EQ(ixo::detail::pin_core_total_of(layout({4})), 4);
}

TEST(Affinity, PinningAndConfinement) {
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  std::thread t([cpus] {
    ASSERT_TRUE(ixo::pin_thread_to_cpu(0));
    EXPECT_EQ(ixo::current_cpu(), 0);
    EXPECT_TRUE(ixo::detail::confined_below(1));
    EXPECT_FALSE(ixo::detail::confined_below(0));
    if (cpus > 1) {
      ASSERT_TRUE(ixo::pin_thread_to_cpu(static_cast<uint32_t>(cpus - 1)));
      EXPECT_FALSE(ixo::detail::confined_below(1));
      EXPECT_TRUE(ixo::detail::confined_below(static_cast<int32_t>(cpus)));
    }
    // CPU numbers are never folded into range.
    EXPECT_FALSE(ixo::pin_thread_to_cpu(1u << 20));
    EXPECT_TRUE(ixo::unpin_thread());
  });
  t.join();
}

}  // namespace
