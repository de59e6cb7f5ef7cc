// A queue that any number of threads push to and that one consumer try-pops from, with no lock
// needed outside it. A consumer that looks all the time (an engine's poll) finds the queue
// empty without taking its lock, so it never makes a pusher wait, nor waits for one itself.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <utility>

template <typename T>
class ConcurrentQueue {
 public:
  void Push(T value) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_items.push_back(std::move(value));
    m_count.store(m_items.size());
  }

  // Takes the oldest element; false when the queue is empty.
  bool TryPop(T& value) {
    if (m_count.load() == 0) return false;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_items.empty()) return false;
    value = std::move(m_items.front());
    m_items.pop_front();
    m_count.store(m_items.size());
    return true;
  }

  // Removes every element; returns how many there were. The elements are destroyed after the
  // queue's lock is released.
  size_t Clear() {
    std::deque<T> dropped;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      dropped.swap(m_items);
      m_count.store(0);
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
  // m_items.size(), stored under the lock whenever it changes; read without it.
  std::atomic<size_t> m_count{0};
};
