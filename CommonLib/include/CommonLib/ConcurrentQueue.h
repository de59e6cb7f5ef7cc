// A queue that any number of threads push to and that one consumer try-pops from, with no lock
// needed outside it.
#pragma once

#include <deque>
#include <mutex>
#include <utility>

template <typename T>
class ConcurrentQueue {
 public:
  void Push(T value) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_items.push_back(std::move(value));
  }

  // Takes the oldest element; false when the queue is empty.
  bool TryPop(T& value) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_items.empty()) return false;
    value = std::move(m_items.front());
    m_items.pop_front();
    return true;
  }

  // Removes every element; returns how many there were. The elements are destroyed after the
  // queue's lock is released.
  size_t Clear() {
    std::deque<T> dropped;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      dropped.swap(m_items);
    }
    return dropped.size();
  }

  size_t Size() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_items.size();
  }

 private:
  mutable std::mutex m_lock;
  std::deque<T> m_items;
};
