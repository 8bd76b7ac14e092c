#include "tasks/LocalNames.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "tasks/RemoteFiles.h"

namespace {

// The reason of a failure in the server's words where it gave some.
QString Reason(const ENetException& error) {
  QString words = error.Message().simplified();
  if (auto* refused = dynamic_cast<const ENetReplyRFCError*>(&error))
    if (!words.startsWith(QString::number(refused->ErrorCode()))) words.prepend(QString::number(refused->ErrorCode()) + u' ');
  return words;
}

int ReplyCodeOf(const ENetException& error) {
  auto* refused = dynamic_cast<const ENetReplyRFCError*>(&error);
  return refused ? refused->ErrorCode() : 0;
}

// Runs one file's transfer; its failure is told as "<what> of <path> failed:
// <reason>", and a cancel names the file.
template <typename Transfer>
void NamingFailures(const QString& what, const QString& path, Transfer transfer) {
  try {
    transfer();
  } catch (const ENetOperationCancelled&) {
    throw ENetOperationCancelled(QStringLiteral("Cancelled: ") + path);
  } catch (const ETransferFailed&) {
    throw;
  } catch (const ENetException& error) {
    throw ETransferFailed(what + QStringLiteral(" of ") + path + QStringLiteral(" failed: ") + Reason(error),
                          ReplyCodeOf(error));
  }
}

void Download(TRemoteFiles& session, const QString& remotePath, const QString& localPath, qint64 expectedSize) {
  const QString shown = QDir::toNativeSeparators(localPath);
  QSaveFile file(localPath);
  if (!file.open(QIODevice::WriteOnly))
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(shown, file.errorString()));
  try {
    session.Get(remotePath, &file, expectedSize);
  } catch (const EStreamError&) {
    throw EStreamError(QStringLiteral("Cannot write file \"%1\". %2").arg(shown, file.errorString()));
  }
  if (!file.commit())
    throw EStreamError(QStringLiteral("Cannot write file \"%1\". %2").arg(shown, file.errorString()));
}

// The server must hold as many bytes as were sent, where it keeps them
// exactly (FTP's type A may change line ends on the way).
void CheckStoredSize(TRemoteFiles& session, const QString& storedPath, const QString& localPath) {
  if (!session.KeepsBytesExact()) return;
  const qint64 sent = QFileInfo(localPath).size();
  const qint64 stored = session.Size(storedPath);
  if (stored != sent)
    throw ENetTransferIncomplete(
        QStringLiteral("the receiver holds %1 of %2 bytes").arg(stored).arg(sent));
}

// A temporary file left behind would fill the receiver's disk; when the
// session cannot delete it any more, it goes with the next upload of the
// same name.
void RemoveLeftover(TRemoteFiles& session, const QString& temporaryPath) {
  if (!session.Connected()) return;
  try {
    session.Delete(temporaryPath);
  } catch (const ENetException&) {
    // Nothing was stored, or the session went: the failure is told already.
  }
}

}  // namespace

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

void DownloadReplacing(TRemoteFiles& session, const QString& remotePath, const QString& localPath,
                       qint64 expectedSize) {
  NamingFailures(QStringLiteral("Download"), remotePath,
                 [&] { Download(session, remotePath, localPath, expectedSize); });
}

QString UploadTemporaryName(const QString& remotePath) { return remotePath + QStringLiteral(".part"); }

void UploadReplacing(TRemoteFiles& session, const QString& localPath, const QString& remotePath) {
  const QString temporary = UploadTemporaryName(remotePath);
  NamingFailures(QStringLiteral("Upload"), remotePath, [&] {
    try {
      session.Put(localPath, temporary);
      CheckStoredSize(session, temporary, localPath);
      session.Rename(temporary, remotePath);
    } catch (const ENetException&) {
      RemoveLeftover(session, temporary);
      throw;
    }
  });
}

void DeleteNamingFailures(TRemoteFiles& session, const QString& remotePath) {
  NamingFailures(QStringLiteral("Delete"), remotePath, [&] { session.Delete(remotePath); });
}
