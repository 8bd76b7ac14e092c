#pragma once
#include "ftp/FtpSession.h"
#include "tasks/RemoteFiles.h"

// The entries of a parsed FTP listing.
TRemoteListing RemoteListingOf(TDirectoryListing& listing);

// The receiver's files over one of the program's FTP sessions: every call
// is the session's own command, so the wire stays exactly as it was.
class TFtpFiles : public TRemoteFiles {
 public:
  explicit TFtpFiles(TFtpSession& session) : session_(session) {}

  void Open() override;
  void Close() override { session_.Disconnect(); }
  bool Connected() override { return session_.Connected(); }
  void ChangeDir(const QString& path) override { session_.ChangeDir(path); }
  void MakeDir(const QString& path) override { session_.MakeDir(path); }
  void List() override { session_.List(); }
  TRemoteListing Listing() override { return RemoteListingOf(session_.DirectoryListing()); }
  qint64 Size(const QString& path) override { return session_.Size(path); }
  void Get(const QString& source, QIODevice* dest, qint64 expectedSize) override;
  void Put(const QString& localFile, const QString& dest) override { session_.Put(localFile, dest, false); }
  void Delete(const QString& path) override { session_.Delete(path); }
  void Rename(const QString& from, const QString& to) override { session_.Rename(from, to); }
  // Type A may change line ends on the way.
  bool KeepsBytesExact() const override { return session_.TransferType() == ftBinary; }
  void Ping() override { session_.Noop(); }
  void Cancel() override { session_.Cancel(); }
  void ClearCancel() override { session_.ClearCancel(); }
  bool InOperation() const override { return session_.InOperation(); }
  void SetOnWait(std::function<void()> onWait) override;
  void SetProgress(TTransferProgress progress) override;

  TFtpSession& Session() { return session_; }

 private:
  TFtpSession& session_;
};

