#pragma once
#include <QString>

// A name from a receiver's listing becomes a local file name only when it
// names a file inside the folder: no path separators, not "." or "..".
bool IsPlainFileName(const QString& name);

// The Information line for a listing name that was refused.
QString UnsafeNameMessage(const QString& remoteFolder, const QString& name);

// Where a download waits until it is complete: a hidden file beside the target.
QString PartialPathFor(const QString& localPath);

// Replaces target by source in one step; throws when that fails.
void ReplaceFile(const QString& source, const QString& target);
