#include "platform/Shell.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

void TDesktopShell::OpenUrl(const QString& address) { QDesktopServices::openUrl(QUrl(address)); }

void TDesktopShell::StartProgram(const QString& program, const QStringList& arguments) {
  QProcess::startDetached(program, arguments);
}
