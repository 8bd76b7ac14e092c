#pragma once
#include "ssh/Ssh.h"
#include "tasks/RemoteFiles.h"

// The receiver's files over an SFTP session. SFTP has no current folder, so
// the session keeps one and makes every path absolute with it.
class TSftpFiles : public TRemoteFiles {
 public:
  explicit TSftpFiles(TSftpSession& session) : session_(session) {}

  void Open() override;
  void Close() override { session_.Disconnect(); }
  bool Connected() override { return session_.Connected(); }
  void ChangeDir(const QString& path) override;
  void MakeDir(const QString& path) override { session_.MakeDir(Absolute(path)); }
  void List() override;
  TRemoteListing Listing() override { return listing_; }
  qint64 Size(const QString& path) override { return session_.Size(Absolute(path)); }
  void Get(const QString& source, QIODevice* dest, qint64 expectedSize) override;
  void Put(const QString& localFile, const QString& dest) override;
  void Delete(const QString& path) override { session_.Delete(Absolute(path)); }
  void Rename(const QString& from, const QString& to) override;
  bool KeepsBytesExact() const override { return true; }
  void Ping() override { session_.Ping(); }
  void Cancel() override { session_.Cancel(); }
  void ClearCancel() override { session_.ClearCancel(); }
  bool InOperation() const override { return session_.InOperation(); }
  void SetOnWait(std::function<void()> onWait) override { session_.OnWait = std::move(onWait); }
  void SetProgress(TTransferProgress progress) override;

  QString CurrentFolder() const { return folder_; }

 private:
  QString Absolute(const QString& path) const;
  // Runs a transfer between its progress events.
  void Transfer(const std::function<void()>& transfer);

  TSftpSession& session_;
  QString folder_ = QStringLiteral("/");
  TRemoteListing listing_;
  TTransferProgress progress_;
};

// The path the receiver means by path when its current folder is folder:
// "." and ".." resolved, one "/" between names, no trailing "/".
QString ReceiverPath(const QString& folder, const QString& path);
