/*
 * Serves the remote-files interface over an SFTP session that has no current folder of its own.
 * folder_ plays that part: Open resets it to "/", only ChangeDir moves it, and every path argument
 * goes through ReceiverPath before the session sees it. List rebuilds listing_ from the session
 * and sorts it, and Listing returns that copy until the next List. Get and Put run inside
 * Transfer, so the progress Begin and End callbacks bracket each transfer.
 */
#include "tasks/SftpFiles.h"

#include <QFile>
#include <QStringList>
#include <algorithm>

namespace {

TRemoteEntry::Kind KindOf(const TSftpEntry& entry) {
  switch (entry.EntryType) {
    case TSftpEntry::Folder: return TRemoteEntry::Folder;
    case TSftpEntry::Link:
      // A link to a file is moved as the file; the others cannot be.
      if (entry.TargetType == TSftpEntry::File) return TRemoteEntry::File;
      if (entry.TargetType == TSftpEntry::Folder) return TRemoteEntry::LinkToFolder;
      return TRemoteEntry::DanglingLink;
    default: return TRemoteEntry::File;
  }
}

}  // namespace

QString ReceiverPath(const QString& folder, const QString& path) {
  // Example: folder "/a/b" and path "../c/./d/" join to "/a/b/../c/./d/", which resolves to
  // "/a/c/d". A path starting with "/" ignores the folder.
  const QString joined = path.startsWith(u'/') ? path : folder + u'/' + path;
  QStringList names;
  for (const QString& name : joined.split(u'/', Qt::SkipEmptyParts)) {
    if (name == u".") continue;
    if (name == u"..") {
      // ".." at the root stays at the root, so "/.." gives "/".
      if (!names.isEmpty()) names.removeLast();
      continue;
    }
    names << name;
  }
  return u'/' + names.join(u'/');
}

void TSftpFiles::Open() {
  session_.Connect();
  folder_ = QStringLiteral("/");
}

QString TSftpFiles::Absolute(const QString& path) const { return ReceiverPath(folder_, path); }

void TSftpFiles::ChangeDir(const QString& path) {
  const QString target = Absolute(path);
  // folder_ is left unchanged when the target is not a folder.
  if (session_.Stat(target).EntryType != TSftpEntry::Folder)
    throw ESftpRefused(target + QStringLiteral(": No such folder"), 2);
  folder_ = target;
}

// In name order, as FTP servers list: an SFTP server gives its folder's own
// order, which scatters a recording's files.
void TSftpFiles::List() {
  // Cleared before the session is asked, so a List that throws leaves an empty listing rather than
  // the previous folder's.
  listing_ = {};
  for (const TSftpEntry& entry : session_.List(folder_))
    listing_.Entries.push_back({entry.Name, KindOf(entry), entry.Size, entry.Modified});
  std::sort(listing_.Entries.begin(), listing_.Entries.end(),
            [](const TRemoteEntry& a, const TRemoteEntry& b) { return a.Name < b.Name; });
}

void TSftpFiles::Get(const QString& source, QIODevice* dest, qint64 expectedSize) {
  Transfer([&] { session_.Get(Absolute(source), dest, expectedSize); });
}

void TSftpFiles::Put(const QString& localFile, const QString& dest) {
  QFile file(localFile);
  // Opened before Transfer, so a file that cannot be opened raises without any progress events.
  if (!file.open(QIODevice::ReadOnly))
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(localFile, file.errorString()));
  Transfer([&] { session_.Put(&file, Absolute(dest)); });
}

void TSftpFiles::Rename(const QString& from, const QString& to) { session_.Rename(Absolute(from), Absolute(to)); }

void TSftpFiles::SetProgress(TTransferProgress progress) {
  progress_ = std::move(progress);
  session_.OnWork = progress_.Work;
}

void TSftpFiles::Transfer(const std::function<void()>& transfer) {
  if (progress_.Begin) progress_.Begin(0);
  try {
    transfer();
  } catch (...) {
    if (progress_.End) progress_.End();
    throw;
  }
  if (progress_.End) progress_.End();
}
