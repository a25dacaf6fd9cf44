#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/ThreadCount.hpp"

#if defined(__SANITIZE_THREAD__)
#define BREL_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BREL_TEST_TSAN 1
#endif
#endif

namespace {

using brel_test::statShowsExiting;

TEST(ThreadCountTest, ExitingFlagReadFromTheStatLine) {
  const struct {
    const char* line;
    bool exiting;
  } cases[] = {
      {"4242 (worker) S 1 4242 4242 0 -1 4194560 120 0", false},
      {"4242 (worker) R 1 4242 4242 0 -1 4194564 120 0", true},
      // A name with spaces and parentheses of its own.
      {"77 (a) b (c) R 1 77 77 0 -1 4 0 0", true},
      {"77 (a) 4 4 4 (c) S 1 77 77 0 -1 64 0 0", false},
      {"77 (cut", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(statShowsExiting(c.line), c.exiting) << c.line;
}

// The kernel lists an ending thread for a while; one that stays listed is a process's first
// thread once it has ended while others run on. In a child process of its own, the first thread
// ends and another counts: one thread, though the list holds both.
TEST(ThreadCountTest, ThreadThatHasEndedIsNotCounted) {
#ifdef BREL_TEST_TSAN
  GTEST_SKIP() << "the sanitizer's runtime starts no thread after a fork";
#endif
  if (BREL_EMULATED) GTEST_SKIP() << "the emulator lists threads of its own";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string first = "/proc/self/task/" + std::to_string(getpid()) + "/stat";
    std::thread counter([first] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      std::string stat;
      while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(first);
        if (std::getline(in, stat) && statShowsExiting(stat)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (!statShowsExiting(stat)) _exit(10);
      _exit(static_cast<int>(brel_test::threadCount()));
    });
    counter.detach();
    syscall(SYS_exit, 0);  // this thread only
  }
  // Bounded, so that a child stuck on a lock another thread held at the fork fails the test.
  int status = 0;
  pid_t ended = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((ended = waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_EQ(ended, child) << "the child did not end";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
