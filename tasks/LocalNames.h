#pragma once
#include <QString>

// A name from a receiver's listing becomes a local file name only when it
// names a file inside the folder: no path separators, not "." or "..".
bool IsPlainFileName(const QString& name);

// The Information line for a listing name that was refused.
QString UnsafeNameMessage(const QString& remoteFolder, const QString& name);
