#include "Task.hpp"

#include <algorithm>

namespace vyn {
namespace core {

TaskList::TaskList(uint32_t capacity, LoopCompletion* completion)
    : m_completion(completion),
      m_capacity(capacity),
      m_claims(new std::atomic<uint32_t>[capacity == 0 ? 1 : capacity]) {
  for (uint32_t i = 0; i < (capacity == 0 ? 1 : capacity); ++i) {
    m_claims[i].store(0, std::memory_order_relaxed);
  }
}

TaskList::TaskList(const TaskVector* tasks, uint32_t nextIndex, LoopCompletion* completion)
    : TaskList(nextIndex, completion) {
  start(tasks, nextIndex);
}

uint32_t TaskList::start(const TaskVector* tasks, uint32_t firstTasks) {
  if (++m_generation == 0) m_generation = 1;
  const uint32_t g = m_generation;
  m_tasks = tasks;
  m_taskCount = tasks ? static_cast<uint32_t>(tasks->size()) : 0;
  const uint32_t first = std::min({firstTasks, m_capacity, m_taskCount});
  m_firstTasks.store(first, std::memory_order_relaxed);
  for (uint32_t i = 0; i < first; ++i) m_claims[i].store(g, std::memory_order_release);
  // First tasks of an earlier loop that nobody took (a loop that ended by failure).
  for (uint32_t i = first; i < m_armed; ++i) m_claims[i].store(0, std::memory_order_relaxed);
  m_armed = first;
  // A worker that reads the new next index also sees the new end (and the fields above).
  m_end.store(word(g, m_taskCount), std::memory_order_release);
  m_nextIndex.store(word(g, first), std::memory_order_release);
  return g;
}

bool TaskList::claimFirst(uint32_t generation, uint32_t index, Task*& out) {
  out = nullptr;
  if (index >= m_capacity) return false;
  uint32_t expected = generation;
  if (generation == 0 || !m_claims[index].compare_exchange_strong(
                             expected, 0, std::memory_order_acq_rel, std::memory_order_relaxed)) {
    return false;
  }
  out = (*m_tasks)[index].get();
  return true;
}

bool TaskList::next(uint32_t generation, Task*& out) {
  out = nullptr;
  uint64_t cur = m_nextIndex.load(std::memory_order_acquire);
  for (;;) {
    if (static_cast<uint32_t>(cur >> 32) != generation || generation == 0) return false;
    const uint64_t end = m_end.load(std::memory_order_acquire);
    if (static_cast<uint32_t>(end >> 32) != generation) return false;
    const uint32_t i = static_cast<uint32_t>(cur);
    if (i >= static_cast<uint32_t>(end)) return false;
    if (m_nextIndex.compare_exchange_weak(cur, cur + 1, std::memory_order_acq_rel,
                                          std::memory_order_acquire)) {
      out = (*m_tasks)[i].get();
      return true;
    }
  }
}

bool TaskList::claimAnyFirst(uint32_t generation, Task*& out) {
  const uint32_t first = std::min(m_firstTasks.load(std::memory_order_relaxed), m_capacity);
  for (uint32_t i = 0; i < first; ++i) {
    if (m_claims[i].load(std::memory_order_relaxed) == generation &&
        claimFirst(generation, i, out)) {
      return true;
    }
  }
  out = nullptr;
  return false;
}

}  // namespace core
}  // namespace vyn
