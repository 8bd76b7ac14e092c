/*
 * Shows the program's message boxes as modal Qt dialogs over the parent window, each titled with
 * the application's name and blocking until the user answers.
 */
#include "platform/Dialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace {

QString Title() { return QApplication::applicationName(); }

}  // namespace

void TQtDialogs::ShowMessage(const QString& text) {
  // Built as an object because the static helpers each carry an icon; NoIcon keeps this box plain.
  QMessageBox box(QMessageBox::NoIcon, Title(), text, QMessageBox::Ok, parent_);
  box.exec();
}

void TQtDialogs::Information(const QString& text) {
  QMessageBox::information(parent_, Title(), text, QMessageBox::Ok);
}

bool TQtDialogs::Confirm(const QString& text) {
  // No is the default button, so pressing Enter alone declines.
  return QMessageBox::warning(parent_, Title(), text, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) == QMessageBox::Yes;
}

void TQtDialogs::Error(const QString& text) {
  QMessageBox::critical(parent_, Title(), text, QMessageBox::Ok);
}
