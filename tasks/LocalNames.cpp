#include "tasks/LocalNames.h"

bool IsPlainFileName(const QString& name) {
  return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(u'\\') &&
         !name.contains(QChar(0));
}

QString UnsafeNameMessage(const QString& remoteFolder, const QString& name) {
  return remoteFolder + name + QStringLiteral(" skipped: not a plain file name");
}
