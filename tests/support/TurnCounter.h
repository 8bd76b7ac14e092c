#pragma once
#include <condition_variable>
#include <mutex>

// The turns a session gives its caller, counted on the caller's thread, for
// a fake server's thread to wait on: it wakes at each turn. Release() ends
// every wait, so that a server never outlives a client that stopped taking
// turns; call it once the client's operation has returned.
class TTurnCounter {
 public:
  // Counts a turn; returns the count.
  int Take() {
    int count = 0;
    {
      const std::lock_guard lock(mutex_);
      count = ++count_;
    }
    changed_.notify_all();
    return count;
  }
  int Count() const {
    const std::lock_guard lock(mutex_);
    return count_;
  }
  void Reset() {
    const std::lock_guard lock(mutex_);
    count_ = 0;
    released_ = false;
  }
  // Waits until `more` turns beyond those taken so far have been taken.
  void AwaitMore(int more) {
    std::unique_lock lock(mutex_);
    const int target = count_ + more;
    changed_.wait(lock, [&] { return count_ >= target || released_; });
  }
  void Release() {
    {
      const std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
  bool released_ = false;
};
