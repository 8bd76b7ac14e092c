#pragma once

#include <libssh/sftp.h>

#include <QHash>
#include <deque>
#include <memory>
#include <vector>

#include "ssh/SftpSideChannel.h"
#include "ssh/SshConnection.h"
#include "ssh/TurnThread.h"

// The SFTP subsystem on a connection of its own. Every call but Interrupt
// comes from the thread that opened it; transfers exchange their blocks with
// the waiting caller through that thread.
class TSftpChannel {
 public:
  static constexpr int MaxListedEntries = 1048576;

  TSftpChannel(const TSshEndpoint& endpoint, TTurnThread& thread);
  ~TSftpChannel();
  TSftpChannel(const TSftpChannel&) = delete;
  TSftpChannel& operator=(const TSftpChannel&) = delete;

  void Open(const TSshConnection::HostKeyAsker& ask);
  // Says goodbye to the server and frees libssh's objects.
  void Close();
  // The connection and the subsystem's channel both still work.
  bool Alive() const;
  // Takes in what the server sent since the last request, and raises when
  // it closed the channel: libssh would wait for an answer on it for ever.
  void CheckAlive();
  void Interrupt() { connection_.Interrupt(); }

  std::vector<TSftpEntry> List(const QString& folder);
  TSftpEntry Stat(const QString& path);
  // Delivers the file's blocks in order; returns the byte count.
  qint64 Download(const QString& source);
  void Upload(const QString& dest);
  void Delete(const QString& path);
  void MakeDir(const QString& path);
  void Rename(const QString& from, const QString& to);
  void Ping();

 private:
  struct TReadRequest;
  // Raises the reason of the last failed request: the server's refusal of
  // what was asked, or the lost connection.
  [[noreturn]] void Fail(const QString& action, const QString& path);
  [[noreturn]] void FailOpening();
  [[noreturn]] void Refuse(const QString& action, const QString& path, int status);
  void RenameReplacing(const QString& from, const QByteArray& source, const QByteArray& target);
  TSftpEntry Describe(sftp_attributes attributes) const;
  // The server's bytes for a path: UTF-8, but a name the last listing showed
  // in Latin-1 goes back as the bytes it came as.
  QByteArray EncodePath(const QString& path) const;
  void FillLinkTarget(TSftpEntry& entry, const QString& path);
  void ReadFileBlocks(sftp_file file, const QString& source, qint64& delivered);
  void DrainRequests(sftp_file file, std::deque<TReadRequest>& requests);
  void WriteFileBlocks(sftp_file file, const QString& dest);

  TSshConnection connection_;
  TTurnThread& thread_;
  sftp_session sftp_ = nullptr;
  std::unique_ptr<TSftpSideChannel> sideChannel_;
  // The names of the last listing that were not UTF-8, as decoded and as sent.
  QHash<QString, QByteArray> legacyNames_;
};
