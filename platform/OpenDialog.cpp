/*
 * Holds a file-open dialog's settings and shows it through the replaceable Show function, which
 * defaults to Qt's file dialog; Execute stores the chosen path back into FileName for the next
 * run.
 */
#include "platform/OpenDialog.h"

#include <QFileDialog>
#include <QStringList>

bool TOpenDialog::Execute(QWidget* parent) {
  const std::optional<QString> chosen = Show(parent, *this);
  if (!chosen) return false;
  FileName = *chosen;
  return true;
}

QString TOpenDialog::PlatformFilter() const {
  const QStringList parts = Filter.split(u'|');
  QStringList entries;
  // Reads the parts in pairs, dropping an unpaired last part: "Text|*.txt|All|*.*" becomes "Text
  // (*.txt);;All (*.*)". An empty Filter yields an empty string.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    entries << parts[i].trimmed() + QStringLiteral(" (") + parts[i + 1].trimmed() + u')';
  return entries.join(QStringLiteral(";;"));
}

std::optional<QString> TOpenDialog::ShowFileDialog(QWidget* parent, const TOpenDialog& dialog) {
  // A previous choice takes precedence, so the dialog reopens at that file; otherwise it starts in
  // InitialDir.
  const QString start = dialog.FileName.isEmpty() ? dialog.InitialDir : dialog.FileName;
  const QString chosen = QFileDialog::getOpenFileName(parent, dialog.Title, start, dialog.PlatformFilter());
  // Qt's dialog returns an empty string when the user cancels.
  if (chosen.isEmpty()) return std::nullopt;
  return chosen;
}
