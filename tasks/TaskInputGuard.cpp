/*
 * Watches every application event and, while the receiver state is busy, swallows user input aimed
 * at main-window widgets. A Cancel button, or a widget inside an allowed one, still takes input.
 */
#include "tasks/TaskInputGuard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

#include "tasks/ReceiverState.h"

namespace {

bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
      return true;
    default:
      return false;
  }
}

bool IsEscape(const QEvent* event) {
  return event->type() == QEvent::KeyPress && static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape;
}

}  // namespace

TTaskInputGuard::TTaskInputGuard(TReceiverState& state, QWidget* mainWindow)
    : state_(state), mainWindow_(mainWindow) {
  qApp->installEventFilter(this);
}

TTaskInputGuard::~TTaskInputGuard() { qApp->removeEventFilter(this); }

bool TTaskInputGuard::Allowed(const QWidget* widget) const {
  for (const QPushButton* cancel : state_.CancelButtons)
    if (widget == cancel) return true;
  // Cancel buttons match only themselves, but an allowed widget also covers every widget below it,
  // found by walking up the parents.
  for (const QWidget* each = widget; each; each = each->parentWidget())
    if (allowed_.contains(each)) return true;
  return false;
}

bool TTaskInputGuard::eventFilter(QObject* watched, QEvent* event) {
  // Other events, input while idle and events for objects that are not widgets pass untouched.
  if (!state_.Busy() || !IsUserInput(event->type()) || !watched->isWidgetType()) return false;
  const auto* widget = static_cast<const QWidget*>(watched);
  // Widgets in other top-level windows pass, so dialogs stay usable while a task runs.
  if (widget->window() != mainWindow_ || Allowed(widget)) return false;
  // Escape cancels the task and is still swallowed.
  if (IsEscape(event)) state_.CancelTask();
  return true;
}
