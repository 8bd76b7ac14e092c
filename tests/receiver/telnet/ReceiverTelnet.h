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
// port, whose login program is our fake receiver login and shell. Started by
// the constructor (which waits until it accepts), stopped by the destructor.
class ReceiverTelnet {
public:
  explicit ReceiverTelnet(const QString& user = QStringLiteral("root"),
                          const QString& password = QStringLiteral("dreambox"));
  ~ReceiverTelnet();
  ReceiverTelnet(const ReceiverTelnet&) = delete;
  ReceiverTelnet& operator=(const ReceiverTelnet&) = delete;

  quint16 Port() const { return m_port; }
  QString User() const { return m_user; }
  QString Password() const { return m_password; }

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
  QProcess m_telnetd;
  quint16 m_port = 0;
};
