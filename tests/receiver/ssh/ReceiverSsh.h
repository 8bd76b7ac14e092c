#pragma once

#include "tests/receiver/telnet/ReceiverTelnet.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <sys/types.h>
#include <vector>

// The receiver's SSH side for tests: a real dropbear with OpenSSH's
// sftp-server on 127.0.0.1 at a free port, as receivers pair them, started
// through the same script as the demo receiver's. root / secret logs in; the
// login shell is the simulated receiver shell over the tree (it records every
// line it reads and executes nothing), and file transfer shows the tree as
// "/" (beside /dev/null, and the loader and C library that sftp-server loads,
// read-only, as on a receiver). The server dies with the thread that made the
// object, so a test process that crashes leaves no server behind.
class ReceiverSsh {
 public:
  struct Options {
    // false: the server has no sftp subsystem, as a receiver without
    // openssh-sftp-server ("sh: /usr/lib/sftp-server: not found").
    bool FileTransfer = true;
  };

  // root: the local folder shown as the receiver's "/"; empty: a temporary
  // one laid out like a receiver (/etc/enigma2, /etc/tuxbox, /usr/keys,
  // /media/hdd/movie, /tmp, /home/root and /etc/passwd), removed afterwards.
  // Returns once the server accepts logins; throws std::runtime_error saying
  // why it could not start.
  explicit ReceiverSsh(const QString& root = {});
  ReceiverSsh(const QString& root, Options options);
  ~ReceiverSsh();
  ReceiverSsh(const ReceiverSsh&) = delete;
  ReceiverSsh& operator=(const ReceiverSsh&) = delete;

  quint16 Port() const { return port_; }
  QString Root() const { return root_; }
  QString User() const { return QStringLiteral("root"); }
  QString Password() const { return QStringLiteral("secret"); }

  // The local path of a receiver path such as "/etc/enigma2/lamedb".
  QString LocalPath(const QString& receiverPath) const;
  // Writes a file (folders made as needed) and returns its local path.
  QString AddFile(const QString& receiverPath, const QByteArray& content);
  QByteArray ReadFile(const QString& receiverPath) const;

  // The host key's fingerprint as OpenSSH prints it ("SHA256:" and the
  // unpadded base64 of the SHA-256 of the public key blob) and its type
  // ("ssh-ed25519").
  QString HostKeyFingerprint() const;
  QString HostKeyType() const;
  // A new host key, the server restarted on the same port (a reinstalled
  // receiver, or someone in between); open connections end.
  void ReplaceHostKey();

  // Every process that serves a connection at the time of the call stops
  // answering (SIGSTOP), or goes on (SIGCONT); new connections are served.
  // The destructor resumes them before it stops the server.
  void Stall();
  void Resume();

  // Every line the shell received, in order: the lines typed into a shell and
  // the commands given to run (the file transfer subsystem's start is not
  // one of them).
  std::vector<ReceiverLogEntry> LogEntries() const;
  QStringList LogLines() const;
  // Pumps the event loop until the line has been received or the time is up.
  bool WaitForLogLine(const QString& line, int timeoutMs = 5000) const;

 private:
  QString WorkPath(const QString& name) const;
  void AddReceiverFolders();
  // False when dropbear stopped at once because its port was taken.
  bool Start();
  void Stop();
  // The processes below the listening dropbear: one per connection and
  // what each runs.
  std::vector<pid_t> ServingProcesses() const;

  QTemporaryDir work_;
  QString root_;
  Options options_;
  quint16 port_ = 0;
  pid_t pid_ = -1;
  std::vector<pid_t> stalled_;
};
