#pragma once
#include <QString>

#include "ftp/FtpExceptions.h"

class TRemoteFiles;

// A name from a receiver's listing becomes a local file name only when it
// names a file inside the folder: no path separators, not "." or "..".
bool IsPlainFileName(const QString& name);

// The Information line for a listing name that was refused.
QString UnsafeNameMessage(const QString& remoteFolder, const QString& name);

// The Information line for listing lines that gave no entry (a broken date,
// a name cut by a line break); the folder may be empty when unknown.
QString SkippedLinesMessage(const QString& remoteFolder, qsizetype count);
// A file transfer that failed, in words that name what was being done and
// to which file, then the reason: "Download of /etc/enigma2/lamedb failed:
// 550 Failed to open file.". ReplyCode is the server's refusal, 0 for any
// other reason.
class ETransferFailed : public ENetException {
 public:
  ETransferFailed(const QString& message, int replyCode) : ENetException(message), replyCode_(replyCode) {}
  int ReplyCode() const { return replyCode_; }

 private:
  int replyCode_;
};

// Downloads into a temporary file beside the target and replaces the target
// only once the whole file has arrived (expectedSize bytes when known, which
// a type I transfer must match exactly), so a failed or cancelled transfer
// never destroys an earlier copy and never leaves a half file under the
// target's name. Errors name the user's file, not the temporary one; a
// cancel raises ENetOperationCancelled "Cancelled: <remotePath>".
void DownloadReplacing(TRemoteFiles& session, const QString& remotePath, const QString& localPath,
                       qint64 expectedSize = -1);

// The upload side of the same guarantee: the file goes to a temporary name
// beside the target on the receiver and is renamed to the target only once
// the server has stored all of it (in type I: its SIZE equals the local
// size). A failed or cancelled upload deletes the temporary file, and the
// receiver's earlier file stays whole.
void UploadReplacing(TRemoteFiles& session, const QString& localPath, const QString& remotePath);

// Deletes a file on the receiver; a refusal names the file.
void DeleteNamingFailures(TRemoteFiles& session, const QString& remotePath);

// The temporary name an upload to remotePath is stored under.
QString UploadTemporaryName(const QString& remotePath);
