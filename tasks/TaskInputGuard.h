#pragma once
#include <QObject>
#include <QSet>

class QWidget;
struct TReceiverState;

// While a task runs or a session waits, the window keeps painting but only
// what cannot disturb the sessions takes input: the Cancel buttons, the
// widgets allowed here (the console) and every other window (About, message
// boxes). Escape in the main window cancels the running task.
class TTaskInputGuard : public QObject {
 public:
  TTaskInputGuard(TReceiverState& state, QWidget* mainWindow);
  ~TTaskInputGuard() override;

  // The widget and all inside it take input even while a task runs.
  void Allow(QWidget* widget) { allowed_.insert(widget); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Allowed(const QWidget* widget) const;

  TReceiverState& state_;
  QWidget* mainWindow_;
  QSet<const QWidget*> allowed_;
};
