#include "tasks/LocalNames.h"

#include <QDir>
#include <QSaveFile>

#include "ftp/FtpSession.h"

bool IsPlainFileName(const QString& name) {
  return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(u'\\') &&
         !name.contains(QChar(0));
}

QString UnsafeNameMessage(const QString& remoteFolder, const QString& name) {
  return remoteFolder + name + QStringLiteral(" skipped: not a plain file name");
}

QString SkippedLinesMessage(const QString& remoteFolder, qsizetype count) {
  const QString lines = count == 1 ? QStringLiteral("1 listing line") : QStringLiteral("%1 listing lines").arg(count);
  const QString of = remoteFolder.isEmpty() ? QString() : QStringLiteral(" of ") + remoteFolder;
  return lines + of + QStringLiteral(" skipped: not understood");
}

void DownloadReplacing(TFtpSession& session, const QString& remotePath, const QString& localPath,
                       qint64 expectedSize) {
  const QString shown = QDir::toNativeSeparators(localPath);
  QSaveFile file(localPath);
  if (!file.open(QIODevice::WriteOnly))
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(shown, file.errorString()));
  try {
    session.Get(remotePath, &file, false, expectedSize);
  } catch (const EStreamError&) {
    throw EStreamError(QStringLiteral("Cannot write file \"%1\". %2").arg(shown, file.errorString()));
  }
  if (!file.commit())
    throw EStreamError(QStringLiteral("Cannot write file \"%1\". %2").arg(shown, file.errorString()));
}
