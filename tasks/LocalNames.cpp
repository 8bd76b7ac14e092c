#include "tasks/LocalNames.h"

#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

bool IsPlainFileName(const QString& name) {
  return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(u'\\') &&
         !name.contains(QChar(0));
}

QString UnsafeNameMessage(const QString& remoteFolder, const QString& name) {
  return remoteFolder + name + QStringLiteral(" skipped: not a plain file name");
}

QString PartialPathFor(const QString& localPath) {
  const QFileInfo info(localPath);
  return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".part");
}

void ReplaceFile(const QString& source, const QString& target) {
  if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)
    throw std::runtime_error("Cannot replace " + target.toStdString() + ": " + std::strerror(errno));
}
