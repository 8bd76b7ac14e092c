#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <sys/types.h>

// The receiver's FTP server for tests: a real vsftpd on 127.0.0.1 at a free
// port, serving a temporary folder laid out like a receiver's "/". Started
// by the constructor (which returns once the server greets), stopped and
// removed by the destructor. The server also dies with the thread that made
// the object, so a test process that crashes leaves no server behind.
class ReceiverFtp {
 public:
  // maxClients > 0 makes the server greet further connections with 421.
  explicit ReceiverFtp(int maxClients = 0);
  ~ReceiverFtp();
  ReceiverFtp(const ReceiverFtp&) = delete;
  ReceiverFtp& operator=(const ReceiverFtp&) = delete;

  // A loopback port that nothing listens on at the moment of the call.
  static quint16 FreePort();

  quint16 Port() const { return port_; }
  // The local folder that the server shows as "/".
  QString Root() const { return root_; }
  QString User() const { return QStringLiteral("root"); }
  QString Password() const { return QStringLiteral("secret"); }

  // The local path of a receiver path such as "/etc/enigma2/lamedb".
  QString LocalPath(const QString& receiverPath) const;
  // Writes a file (folders made as needed) and returns its local path.
  QString AddFile(const QString& receiverPath, const QByteArray& content);
  QByteArray ReadFile(const QString& receiverPath) const;

  // The command lines the server received, in order, each as
  // "[<session>] <command>" where <session> counts the control connections
  // from 1 in the order they were made. vsftpd logs PASS as "PASS <password>".
  QStringList Commands() const;
  // The same lines without the session numbers.
  QStringList CommandLines() const;
  // The lines once the last one logged is the given line (vsftpd may log a
  // command after the client has moved on), or after 5 s as they are.
  QStringList CommandLinesEndingWith(const QString& line) const;
  // The command lines of each session, sessions in connection order.
  QList<QStringList> SessionCommands() const;

 private:
  struct LoggedCommand {
    int Session;
    QString Line;
  };
  QList<LoggedCommand> ReadLog() const;
  void WriteConfig(quint16 pasvMin);
  // False when vsftpd stopped at once (its port was taken).
  bool Start();
  bool WaitForGreeting();
  void AwaitProbeGone() const;
  void Stop();
  void AddSampleFiles();

  QTemporaryDir work_;
  QString root_;
  QString pamName_;
  int maxClients_ = 0;
  quint16 port_ = 0;
  pid_t pid_ = -1;
};

// A second kind of real server for tests: pyftpdlib on 127.0.0.1 at a free
// port, serving a temporary folder to root/peer-secret. It announces UTF8 but
// refuses "OPTS UTF8 ON", and answers SIZE only in type I, as proftpd does.
class PyFtpPeer {
 public:
  PyFtpPeer();
  ~PyFtpPeer();
  PyFtpPeer(const PyFtpPeer&) = delete;
  PyFtpPeer& operator=(const PyFtpPeer&) = delete;

  quint16 Port() const { return port_; }
  QString Password() const { return QStringLiteral("peer-secret"); }
  QString Root() const { return work_.path(); }
  QString AddFile(const QString& receiverPath, const QByteArray& content);

 private:
  bool Start();
  void Stop();

  QTemporaryDir work_;
  quint16 port_ = 0;
  pid_t pid_ = -1;
};
