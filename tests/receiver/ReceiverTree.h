#pragma once
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <stdexcept>

// The receiver doubles serve a local folder as the receiver's "/"; these
// reach into it.

// Writes a file, making its folders; throws when it cannot.
inline void WriteFileMakingFolders(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
    throw std::runtime_error("cannot write " + path.toStdString());
}

// The local path of a receiver path such as "/etc/enigma2/lamedb".
inline QString TreePath(const QString& root, const QString& receiverPath) {
  return root + (receiverPath.startsWith(u'/') ? receiverPath : u'/' + receiverPath);
}

// Writes a file of the receiver and returns its local path.
inline QString AddTreeFile(const QString& root, const QString& receiverPath, const QByteArray& content) {
  const QString path = TreePath(root, receiverPath);
  WriteFileMakingFolders(path, content);
  return path;
}

// A file of the receiver; empty when it cannot be read.
inline QByteArray ReadTreeFile(const QString& root, const QString& receiverPath) {
  QFile file(TreePath(root, receiverPath));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
