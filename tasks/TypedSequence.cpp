/*
 * Sends a list of texts one by one, waiting out each step's pause on the clock. A generation
 * counter, bumped by every Start and Cancel, lets a pause that ends or a send that returns tell
 * whether its run is still current. A run that is no longer current stops.
 */
#include "tasks/TypedSequence.h"

#include "platform/Clock.h"

void TTypedSequence::Start(TClock& clock, TSend send, std::vector<TTypedStep> steps) {
  Cancel();
  clock_ = &clock;
  send_ = std::move(send);
  steps_ = std::move(steps);
  running_ = true;
  run_ = std::make_unique<QObject>();
  ContinueAt(0, generation_);
}

void TTypedSequence::Cancel() {
  ++generation_;
  running_ = false;
  run_.reset();
}

void TTypedSequence::ContinueAt(std::size_t index, unsigned generation) {
  if (index == steps_.size()) {
    // running_ is cleared before OnDone, so the handler sees the sequence finished and may Start
    // another.
    running_ = false;
    run_.reset();
    if (OnDone) OnDone();
    return;
  }
  const int pause = steps_[index].PauseMs;
  // A zero or negative pause types at once, continuing through Type without returning to the event
  // loop.
  if (pause <= 0) {
    Type(index, generation);
    return;
  }
  clock_->After(pause, run_.get(), [this, index, generation] {
    if (generation == generation_) Type(index, generation);
  });
}

void TTypedSequence::Type(std::size_t index, unsigned generation) {
  try {
    send_(steps_[index].Text);
  } catch (const std::exception& error) {
    // Cancel first, so OnFailed sees a stopped sequence and may start a new one.
    Cancel();
    if (OnFailed) OnFailed(error);
    return;
  }
  // Sending runs the socket's handlers, which may start or cancel a sequence.
  if (generation == generation_) ContinueAt(index + 1, generation);
}
