#pragma once
#include <QObject>
#include <QPointer>
#include <algorithm>
#include <functional>
#include <vector>

#include "platform/Clock.h"

// A clock whose pauses end only when the test says so, in the order they
// are due, so that sequences of pauses run in zero time and can be measured.
class TManualClock : public TClock {
 public:
  void After(int delayMs, QObject* context, std::function<void()> action) override {
    pending_.push_back({now_ + delayMs, next_++, context, std::move(action)});
  }

  // Ends the pause due first, moving the time to its end, and returns how far
  // the time moved; -1 when no pause is pending.
  int RunNext() {
    DropDead();
    if (pending_.empty()) return -1;
    auto first = std::min_element(pending_.begin(), pending_.end(), [](const Call& a, const Call& b) {
      return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    Call call = std::move(*first);
    pending_.erase(first);
    const int moved = call.due - now_;
    now_ = call.due;
    if (call.context) call.action();
    return moved;
  }

  // The pauses still pending whose owner lives.
  int Pending() {
    DropDead();
    return int(pending_.size());
  }

  int Now() const { return now_; }

 private:
  struct Call {
    int due;
    int order;
    QPointer<QObject> context;
    std::function<void()> action;
  };
  void DropDead() {
    std::erase_if(pending_, [](const Call& call) { return call.context.isNull(); });
  }

  std::vector<Call> pending_;
  int now_ = 0;
  int next_ = 0;
};
