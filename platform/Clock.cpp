/*
 * Backs the TClock seam with the event loop: each pause becomes a precise single-shot QTimer tied
 * to its context object.
 */
#include "platform/Clock.h"

#include <QTimer>

namespace {

class TTimerClock : public TClock {
 public:
  void After(int delayMs, QObject* context, std::function<void()> action) override {
    QTimer::singleShot(delayMs, Qt::PreciseTimer, context, std::move(action));
  }
};

}  // namespace

TClock& RealClock() {
  static TTimerClock clock;
  return clock;
}
