#pragma once
#include <QString>

class TFtpSession;

// A name from a receiver's listing becomes a local file name only when it
// names a file inside the folder: no path separators, not "." or "..".
bool IsPlainFileName(const QString& name);

// The Information line for a listing name that was refused.
QString UnsafeNameMessage(const QString& remoteFolder, const QString& name);

// The Information line for listing lines that gave no entry (a broken date,
// a name cut by a line break); the folder may be empty when unknown.
QString SkippedLinesMessage(const QString& remoteFolder, qsizetype count);

// Downloads into a temporary file beside the target and replaces the target
// only once the whole file has arrived, so a failed transfer never destroys
// an earlier copy and never leaves a half file under the target's name.
// Errors name the user's file, not the temporary one.
void DownloadReplacing(TFtpSession& session, const QString& remotePath, const QString& localPath,
                       qint64 expectedSize = -1);
