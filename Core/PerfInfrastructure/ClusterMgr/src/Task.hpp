// Work items of the worker threads and the task list one parallel loop shares.
#pragma once

#include <atomic>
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

class TaskVoidVoid : public Task {
 public:
  explicit TaskVoidVoid(std::function<void()> func) : m_func(std::move(func)) {}
  void run() override { m_func(); }

  std::function<void()> m_func;
};

using TaskVector = std::vector<std::unique_ptr<Task>>;

// Shared by the workers of one loop; tasks are taken with one atomic counter. A worker that
// drains the list reports to the completion, when there is one.
struct TaskList {
  TaskList(const TaskVector* tasks, uint32_t nextIndex, LoopCompletion* completion = nullptr)
      : m_tasks(tasks),
        m_nextIndex(nextIndex),
        m_taskCount(tasks ? static_cast<uint32_t>(tasks->size()) : 0),
        m_completion(completion) {}

  // The task at an index, or null.
  Task* at(uint32_t index) const {
    return (m_tasks && index < m_taskCount) ? (*m_tasks)[index].get() : nullptr;
  }

  bool next(Task*& out) {
    out = nullptr;
    if (!m_tasks) return false;
    uint32_t i = m_nextIndex.fetch_add(1, std::memory_order_relaxed);
    if (i >= m_taskCount) return false;
    out = (*m_tasks)[i].get();
    return true;
  }

  const TaskVector* m_tasks;
  std::atomic<uint32_t> m_nextIndex;
  uint32_t m_taskCount;
  LoopCompletion* m_completion;
};

}  // namespace core
}  // namespace vyn
