#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

// One line the fake receiver shell received, with the time it was read.
struct ReceiverLogEntry {
  qint64 msecsSinceEpoch;
  QString line;
};

// The receiver's telnet side: the real busybox telnetd on 127.0.0.1 at a free
// port, whose login program is the simulated receiver login and shell. Started
// by the constructor (which waits until it accepts), stopped by the destructor.
// The shell works on the tree at root (pass ReceiverFtp::Root() to share the
// FTP side's files); without one it gets an empty tree of its own. A test may
// give another login program (a full-screen program to look at).
class ReceiverTelnet {
public:
  explicit ReceiverTelnet(const QString& root = {}, const QString& user = QStringLiteral("root"),
                          const QString& password = QStringLiteral("secret"),
                          const QString& loginProgram = QStringLiteral(NORVIK_RECEIVER_LOGIN));
  ~ReceiverTelnet();
  ReceiverTelnet(const ReceiverTelnet&) = delete;
  ReceiverTelnet& operator=(const ReceiverTelnet&) = delete;

  quint16 Port() const { return m_port; }
  QString User() const { return m_user; }
  QString Password() const { return m_password; }
  // The local folder that the shell shows as "/".
  QString Root() const { return m_root; }

  // Every line received so far, in order (the login name and password first).
  std::vector<ReceiverLogEntry> LogEntries() const;
  QStringList LogLines() const;
  // Pumps the event loop until the line has been received or the time is up.
  bool WaitForLogLine(const QString& line, int timeoutMs = 5000) const;

private:
  bool Start(quint16 port);
  QString LogPath() const;
  bool Listening(quint16 port) const;

  QString m_user;
  QString m_password;
  QTemporaryDir m_folder;
  QString m_root;
  QString m_loginProgram;
  QProcess m_telnetd;
  quint16 m_port = 0;
};
