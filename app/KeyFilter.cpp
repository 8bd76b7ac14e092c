/*
 * The filter is parented to the field it watches, so it is destroyed with it; returning true from
 * eventFilter swallows a key press before the field sees it.
 */
#include "app/KeyFilter.h"

#include <QKeyEvent>
#include <QLineEdit>

TKeyFilter::TKeyFilter(QLineEdit* field, QString accepted)
    : QObject(field), accepted_(std::move(accepted)) {
  field->installEventFilter(this);
}

bool TKeyFilter::eventFilter(QObject*, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  switch (key->key()) {
    case Qt::Key_Backspace: case Qt::Key_Delete: case Qt::Key_Tab: case Qt::Key_Backtab:
      return false;
    default:
      break;
  }
  // Ctrl with a letter types a control character, which no field accepts.
  const bool controlLetter = (key->modifiers() & Qt::ControlModifier) && key->key() >= Qt::Key_A &&
                             key->key() <= Qt::Key_Z;
  if (controlLetter) return true;
  const QString text = key->text();
  if (text.isEmpty()) return false;
  // Only the first character of the key's text is checked against the accepted set.
  return !accepted_.contains(text[0]);
}
