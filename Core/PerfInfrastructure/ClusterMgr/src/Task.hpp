// Work items of the worker threads and the task list one parallel loop shares.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "LoopCompletion.hpp"

namespace vyn {
namespace core {

class Task {
 public:
  virtual ~Task() = default;
  virtual void run() = 0;
};

// Calls the callable for every index of [begin, end). Indices handed to the callable lie in the
// 32-bit range; the loop that makes these tasks guarantees it.
class TaskVoidInt : public Task {
 public:
  TaskVoidInt(int64_t begin, int64_t end, std::function<void(int32_t)> func)
      : m_begin(begin), m_end(end), m_func(std::move(func)) {}
  void run() override {
    for (int64_t i = m_begin; i < m_end; ++i) m_func(static_cast<int32_t>(i));
  }

  int64_t m_begin;
  int64_t m_end;
  std::function<void(int32_t)> m_func;
};

// Calls the callable once with the first index and the count of [begin, end); nothing for an
// empty range. The loop that makes these tasks keeps the indices in the 32-bit range.
class TaskVoidRange : public Task {
 public:
  TaskVoidRange(int64_t begin, int64_t end, std::function<void(int32_t, uint32_t)> func)
      : m_begin(begin), m_end(end), m_func(std::move(func)) {}
  void run() override {
    if (m_begin < m_end) {
      m_func(static_cast<int32_t>(m_begin), static_cast<uint32_t>(m_end - m_begin));
    }
  }

  int64_t m_begin;
  int64_t m_end;
  std::function<void(int32_t, uint32_t)> m_func;
};

class TaskVoidVoid : public Task {
 public:
  explicit TaskVoidVoid(std::function<void()> func) : m_func(std::move(func)) {}
  void run() override { m_func(); }

  std::function<void()> m_func;
};

using TaskVector = std::vector<std::unique_ptr<Task>>;

// Shared by the workers of a loop and reused by the loops of one manager. Each loop has a
// generation; a task is claimed once, with an atomic operation that names the generation, so a
// worker that wakes after its loop has returned claims nothing and touches no task. The first
// `firstTasks` tasks are each meant for one worker but go to whoever claims them first; the
// others are handed out in order by the next index. A claimed task keeps its loop alive (the
// loop waits for every task), so the task vector is read only after a claim.
class TaskList {
 public:
  // Room for `capacity` first tasks; no loop yet.
  explicit TaskList(uint32_t capacity, LoopCompletion* completion = nullptr);
  // One loop over the tasks whose next index starts at nextIndex (also the first tasks).
  TaskList(const TaskVector* tasks, uint32_t nextIndex, LoopCompletion* completion = nullptr);
  TaskList(const TaskList&) = delete;
  TaskList& operator=(const TaskList&) = delete;

  // Starts the next loop (by the owning thread, once the loop before has returned); returns
  // its generation. firstTasks is cut to the capacity and to the task count.
  uint32_t start(const TaskVector* tasks, uint32_t firstTasks);
  uint32_t generation() const { return m_generation; }
  uint32_t firstTasks() const { return m_firstTasks.load(std::memory_order_relaxed); }

  // The task at an index, or null (the owning thread only).
  Task* at(uint32_t index) const {
    return (m_tasks && index < m_taskCount) ? (*m_tasks)[index].get() : nullptr;
  }

  // The first task meant for `index`, if nobody has claimed it.
  bool claimFirst(uint32_t generation, uint32_t index, Task*& out);
  // The next task in order.
  bool next(uint32_t generation, Task*& out);
  bool next(Task*& out) { return next(m_generation, out); }
  // Any first task nobody has claimed.
  bool claimAnyFirst(uint32_t generation, Task*& out);

  LoopCompletion* completion() const { return m_completion; }

 private:
  static uint64_t word(uint32_t generation, uint32_t value) {
    return (static_cast<uint64_t>(generation) << 32) | value;
  }

  const TaskVector* m_tasks = nullptr;
  uint32_t m_taskCount = 0;
  uint32_t m_generation = 0;
  LoopCompletion* m_completion;
  // generation << 32 | task count, then generation << 32 | next index.
  std::atomic<uint64_t> m_end{0};
  alignas(64) std::atomic<uint64_t> m_nextIndex{0};
  std::atomic<uint32_t> m_firstTasks{0};
  uint32_t m_armed = 0;  // first tasks of the last start
  // Per first task: the generation while it is unclaimed, 0 once claimed.
  uint32_t m_capacity;
  std::unique_ptr<std::atomic<uint32_t>[]> m_claims;
};

}  // namespace core
}  // namespace vyn
