#pragma once
#include <QObject>
#include <functional>

// Every pause the program takes between typed texts goes through this seam,
// so that tests can run the pauses in zero time and still see them.
class TClock {
 public:
  virtual ~TClock() = default;
  // Calls action once, delayMs from now, from this thread's event loop; the
  // call is dropped when context has been destroyed by then.
  virtual void After(int delayMs, QObject* context, std::function<void()> action) = 0;
};

// The wall clock, through the event loop's timers.
TClock& RealClock();
