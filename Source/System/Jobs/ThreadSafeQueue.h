// A double-ended queue behind its own mutex. Every operation holds the mutex for its whole length;
// none of them waits for elements to arrive. The element count is also kept in an atomic, so that
// asking for the size, or popping from an empty queue, does not contend with the threads pushing.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>

namespace Vexmoor::Util {

template <typename T>
class ThreadSafeQueue {
public:
    ThreadSafeQueue() = default;
    virtual ~ThreadSafeQueue() = default;
    ThreadSafeQueue(const ThreadSafeQueue&) = delete;
    ThreadSafeQueue& operator=(const ThreadSafeQueue&) = delete;

    // Appends a copy at the back.
    virtual void Push(const T& value) {
        std::lock_guard<std::mutex> hold(lock_);
        items_.push_back(value);
        count_.store(items_.size(), std::memory_order_release);
    }
    // The front element; the caller checks that the queue is not empty first.
    virtual T* Front() {
        std::lock_guard<std::mutex> hold(lock_);
        return &items_.front();
    }
    // When not empty: copies the front element into out, removes it and answers true.
    virtual bool TryPop(T& out) {
        if (Empty()) return false;
        std::lock_guard<std::mutex> hold(lock_);
        if (items_.empty()) return false;
        out = items_.front();
        items_.pop_front();
        count_.store(items_.size(), std::memory_order_release);
        return true;
    }
    // Removes the front element when there is one.
    virtual bool PopFront() {
        std::lock_guard<std::mutex> hold(lock_);
        if (items_.empty()) return false;
        items_.pop_front();
        count_.store(items_.size(), std::memory_order_release);
        return true;
    }
    // Exchanges the whole contents with the caller's queue in one step: a consumer takes every
    // element pushed so far and works through them without holding the lock.
    void SwapAll(std::deque<T>& other) {
        std::lock_guard<std::mutex> hold(lock_);
        items_.swap(other);
        count_.store(items_.size(), std::memory_order_release);
    }
    void Clear() {
        std::deque<T> gone;
        {
            std::lock_guard<std::mutex> hold(lock_);
            gone.swap(items_);
            count_.store(0, std::memory_order_release);
        }
        // Elements are destroyed outside the lock: their destructors may take other locks.
    }
    // The count as it stood after the last completed operation.
    size_t Size() const { return count_.load(std::memory_order_acquire); }
    bool Empty() const { return Size() == 0; }

private:
    mutable std::mutex lock_;
    std::deque<T> items_;
    std::atomic<size_t> count_{0};
};

}  // namespace Vexmoor::Util
