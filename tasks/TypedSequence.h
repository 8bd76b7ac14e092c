#pragma once
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class TClock;

// One text to type, after a pause counted from the previous step.
struct TTypedStep {
  int PauseMs;
  QString Text;
};

// Types texts into a receiver's shell with pauses between them, without
// holding up the window: the pauses run on the clock, so the terminal keeps
// showing what the receiver sends and the window keeps repainting. Steps
// without a pause go out at once, right after the step before them.
class TTypedSequence : public QObject {
 public:
  using TSend = std::function<void(const QString& text)>;

  explicit TTypedSequence(QObject* parent = nullptr) : QObject(parent) {}

  // Starts typing; a sequence still running is dropped first, so nothing of
  // it is ever typed after this call.
  void Start(TClock& clock, TSend send, std::vector<TTypedStep> steps);
  // Drops the steps not yet typed.
  void Cancel();
  bool Running() const { return running_; }

  // All steps were sent.
  std::function<void()> OnDone;
  // A send raised; the steps after it are dropped.
  std::function<void(const std::exception& error)> OnFailed;

 private:
  // Waits for the pause of the step at index, if it has one, then types it.
  void ContinueAt(std::size_t index, unsigned generation);
  void Type(std::size_t index, unsigned generation);

  TClock* clock_ = nullptr;
  TSend send_;
  std::vector<TTypedStep> steps_;
  bool running_ = false;
  // Owns the pending pause of the current run, so that a cancelled run leaves
  // no pause behind.
  std::unique_ptr<QObject> run_;
  // Counts starts and cancels; a pause that ends finds out by it whether its
  // sequence is still the current one.
  unsigned generation_ = 0;
};
