#pragma once
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <functional>
#include <vector>

// One entry of a receiver's folder, whichever protocol listed it.
struct TRemoteEntry {
  enum Kind {
    File,
    Folder,
    // A link whose target the listing does not tell.
    Link,
    LinkToFolder,
    // A link that points at nothing.
    DanglingLink,
  };
  QString Name;
  Kind Type = File;
  qint64 Size = -1;  // -1: not given
  QDateTime Modified;  // invalid: not given
};

// What one listing gave.
struct TRemoteListing {
  std::vector<TRemoteEntry> Entries;
  // Lines of the listing no entry could be made of.
  qsizetype SkippedLines = 0;
};

// Progress of one transfer, on the window's thread.
struct TTransferProgress {
  std::function<void(qint64 max)> Begin;
  std::function<void(qint64 count)> Work;
  std::function<void()> End;
};

// A session on the receiver's files, over FTP or over SFTP: what the task
// panels do with the receiver's files, said once for both. Paths are the
// receiver's; a relative one is taken from the current folder.
class TRemoteFiles {
 public:
  virtual ~TRemoteFiles() = default;

  // Opens the session and goes to "/"; raises when it cannot.
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual bool Connected() = 0;

  // Raises when the folder does not exist; the current folder stays then.
  virtual void ChangeDir(const QString& path) = 0;
  virtual void MakeDir(const QString& path) = 0;
  // Fetches the current folder's listing; Listing() gives its entries,
  // made on first use, since most listings are fetched only to be asked.
  virtual void List() = 0;
  virtual TRemoteListing Listing() = 0;
  // -1 when the receiver tells no size.
  virtual qint64 Size(const QString& path) = 0;
  // Into dest from its position; with expectedSize >= 0 a download of
  // another length raises.
  virtual void Get(const QString& source, QIODevice* dest, qint64 expectedSize = -1) = 0;
  virtual void Put(const QString& localFile, const QString& dest) = 0;
  virtual void Delete(const QString& path) = 0;
  virtual void Rename(const QString& from, const QString& to) = 0;
  // True when the receiver stores exactly the bytes sent, so its size of an
  // upload can be checked against the local file's.
  virtual bool KeepsBytesExact() const = 0;
  // The keep-alive's proof that the session still answers.
  virtual void Ping() = 0;

  virtual void Cancel() = 0;
  virtual void ClearCancel() = 0;
  virtual bool InOperation() const = 0;
  // The window's turn while the session waits.
  virtual void SetOnWait(std::function<void()> onWait) = 0;
  virtual void SetProgress(TTransferProgress progress) = 0;
};
