#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "ftp/FtpExceptions.h"

// The receiver's SSH server: files over SFTP and a shell with a terminal.
// libssh does the protocol; this library gives it the program's manners:
// every wait gives the caller turns, every wait can be cancelled, nothing
// waits forever, and every failure is an ENetException in the program's
// words.

// Where and as whom to log in.
struct TSshEndpoint {
  QString Host;
  quint16 Port = 22;
  QString Username;
  QString Password;
  // The known-hosts file (OpenSSH's format) that holds the receivers' keys.
  QString KnownHostsFile;
  // Longest wait for the connection and the key exchange, in ms.
  int ConnectTimeout = 10000;
  // Longest silence of the server inside an operation, in ms.
  int ReadTimeout = 60000;
};

// A host key that is not in the known-hosts file, or differs from the one
// kept there.
struct THostKeyQuestion {
  enum Kind { Unknown, Changed };
  Kind Case = Unknown;
  QString Host;
  quint16 Port = 22;
  QString KeyType;      // "ssh-ed25519", "ecdsa-sha2-nistp256", ...
  QString Fingerprint;  // "SHA256:" and the base64 of the key's SHA-256, as OpenSSH shows it
};

// The server's key is neither known nor accepted.
class ESshHostKeyUnknown : public ENetException {
 public:
  using ENetException::ENetException;
};
// The server shows another key than the one kept for it, and the new one was
// not accepted: someone may be in between.
class ESshHostKeyChanged : public ENetException {
 public:
  using ENetException::ENetException;
};
// The user name or password was refused.
class ESshAuthenticationFailed : public ENetException {
 public:
  using ENetException::ENetException;
};
// The server has no SFTP subsystem: "the receiver's SSH server offers no file
// transfer: install openssh-sftp-server on it".
class ESshNoFileTransfer : public ENetException {
 public:
  using ENetException::ENetException;
};
// An SFTP request the server refused; StatusCode is the SFTP status
// (SSH_FX_NO_SUCH_FILE = 2, SSH_FX_PERMISSION_DENIED = 3, SSH_FX_FAILURE = 4, ...).
class ESftpRefused : public ENetException {
 public:
  ESftpRefused(const QString& message, int statusCode) : ENetException(message), statusCode_(statusCode) {}
  int StatusCode() const { return statusCode_; }

 private:
  int statusCode_;
};

// One entry of a folder.
struct TSftpEntry {
  enum Type { File, Folder, Link, Other };
  QString Name;  // UTF-8 when valid, else Latin-1
  Type EntryType = Other;
  // For a link: what it points at (File, Folder, or Other for a dangling
  // link or anything else).
  Type TargetType = Other;
  qint64 Size = -1;  // the entry's own size; for a link to a file, the file's
  QDateTime Modified;
};

// An SFTP session of its own SSH connection. Operations are synchronous for
// the caller, as the FTP session's are: libssh runs on a thread of the
// session's own while the caller's thread waits, taking OnWait at least every
// 20 ms and the transfers' progress on its own thread.
class TSftpSession {
 public:
  TSftpSession();
  ~TSftpSession();
  TSftpSession(const TSftpSession&) = delete;
  TSftpSession& operator=(const TSftpSession&) = delete;

  TSshEndpoint Endpoint;
  // Asked on the caller's thread, during Connect, when the server's key is
  // unknown or has changed: true accepts it and keeps it in the known-hosts
  // file (in place of the old one); false ends Connect with
  // ESshHostKeyUnknown or ESshHostKeyChanged. Without a handler the key is
  // refused.
  std::function<bool(const THostKeyQuestion&)> OnHostKeyQuestion;
  // The caller's turn while the session waits or between blocks.
  std::function<void()> OnWait;
  // The running byte count of the transfer in progress, on the caller's
  // thread.
  std::function<void(qint64 count)> OnWork;

  // Connects, checks the host key, logs in and opens the SFTP subsystem.
  // Leaves the session disconnected when it raises.
  void Connect();
  void Disconnect();
  bool Connected() const;
  // True while the session has handed its caller a turn from inside an
  // operation.
  bool InOperation() const;

  // Asks the operation in progress (or the next one) to stop: it raises
  // ENetOperationCancelled("Cancelled"). A transfer is stopped between
  // requests and the session stays usable; a wait the server does not end
  // within a second closes the connection. The request is used up when it
  // raises.
  void Cancel();
  void ClearCancel();

  // The folder's entries without "." and "..", in the server's order.
  // Raises ENetListingTooLarge past 1048576 entries.
  std::vector<TSftpEntry> List(const QString& folder);
  // What the path is, links followed; EntryType Other and Size -1 when it
  // does not exist.
  TSftpEntry Stat(const QString& path);
  // Size of a file; -1 when it is not a file or does not exist.
  qint64 Size(const QString& path);
  // Downloads into dest from its current position. With expectedSize >= 0,
  // another byte count raises ENetTransferIncomplete.
  void Get(const QString& source, QIODevice* dest, qint64 expectedSize = -1);
  // Uploads all of source to dest, created or emptied first.
  void Put(QIODevice* source, const QString& dest);
  void Delete(const QString& path);
  void MakeDir(const QString& path);
  // Renames, replacing an existing target.
  void Rename(const QString& from, const QString& to);
  // One round trip that proves the connection alive (keep-alive).
  void Ping();

 private:
  class Worker;
  std::unique_ptr<Worker> worker_;
};

// A shell on the receiver in a terminal (a pty with TERM=xterm), on an SSH
// connection of its own. It opens and reads on a thread of its own and
// reports on the thread that owns it, through its event loop.
class TSshShell : public QObject {
  Q_OBJECT
 public:
  explicit TSshShell(QObject* parent = nullptr);
  ~TSshShell() override;

  // Opens in the background; OnOpened follows. A host key that is not known
  // (or changed) fails the opening: shells never ask.
  void Open(const TSshEndpoint& endpoint, int cols, int rows);
  void Close();
  bool IsOpen() const;
  // Queued in order; nothing is sent before the shell is open or after it
  // closed.
  void Send(const QByteArray& bytes);
  void SetWindowSize(int cols, int rows);

  // Empty error: open. Otherwise the reason, in the program's words.
  std::function<void(const QString& error)> OnOpened;
  std::function<void(const QByteArray& bytes)> OnData;
  // Once, when an open shell ends (exit, server gone, Close).
  std::function<void()> OnClosed;

 private:
  class Worker;
  std::unique_ptr<Worker> worker_;
};

// Removes the keys kept for a host and port: the user accepts a changed key
// on purpose, and the next connection asks as on first use.
void ForgetHostKeys(const QString& knownHostsFile, const QString& host, quint16 port);
