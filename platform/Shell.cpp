/*
 * Hands addresses to the desktop's URL handler and starts programs detached, returning whether the
 * launch was accepted.
 */
#include "platform/Shell.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

bool TDesktopShell::OpenUrl(const QString& address) { return QDesktopServices::openUrl(QUrl(address)); }

bool TDesktopShell::StartProgram(const QString& program, const QStringList& arguments) {
  return QProcess::startDetached(program, arguments);
}
