/*
 * Runs busybox telnetd as a child process on a free loopback port. Environment variables give the
 * login program the user, password, log file and root. The constructor tries up to five ports;
 * each Start launches telnetd, waits until the kernel lists the port as listening, and kills
 * telnetd otherwise. The login program appends one log row per received line (milliseconds, a tab,
 * the text), and LogEntries, LogLines and WaitForLogLine read those rows back.
 */
#include "tests/receiver/telnet/ReceiverTelnet.h"

#include "tests/receiver/telnet/FakeTelnetServer.h"

#include <QFile>
#include <QProcessEnvironment>
#include <csignal>
#include <stdexcept>
#include <sys/prctl.h>

// m_root may use m_folder because m_folder is declared before it and is therefore constructed
// first.
ReceiverTelnet::ReceiverTelnet(const QString& root, const QString& user, const QString& password,
                               const QString& loginProgram)
    : m_user(user), m_password(password),
      m_root(root.isEmpty() ? m_folder.filePath(QStringLiteral("root")) : root),
      m_loginProgram(loginProgram) {
  // A free port can be taken by someone else before telnetd binds it.
  for (int attempt = 0; attempt < 5; ++attempt)
    if (Start(FreeLoopbackPort()))
      return;
  throw std::runtime_error("busybox telnetd did not start");
}

ReceiverTelnet::~ReceiverTelnet() {
  if (m_telnetd.state() == QProcess::NotRunning)
    return;
  // SIGTERM comes first; SIGKILL follows only if telnetd is still running after 3 s.
  m_telnetd.terminate();
  if (!m_telnetd.waitForFinished(3000)) {
    m_telnetd.kill();
    m_telnetd.waitForFinished(3000);
  }
}

QString ReceiverTelnet::LogPath() const {
  return m_folder.filePath(QStringLiteral("received.log"));
}

bool ReceiverTelnet::Start(quint16 port) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("NORVIK_RECEIVER_USER"), m_user);
  environment.insert(QStringLiteral("NORVIK_RECEIVER_PASSWORD"), m_password);
  environment.insert(QStringLiteral("NORVIK_RECEIVER_LOG"), LogPath());
  environment.insert(QStringLiteral("NORVIK_RECEIVER_ROOT"), m_root);
  m_telnetd.setProcessEnvironment(environment);
  m_telnetd.setStandardOutputFile(QProcess::nullDevice());
  m_telnetd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // A test that crashes must not leave a telnetd behind.
  m_telnetd.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
  // -F keeps telnetd in the foreground so that QProcess owns it, -l names the login program and -f
  // the issue file.
  m_telnetd.start(QStringLiteral("busybox"),
                  {QStringLiteral("telnetd"), QStringLiteral("-F"), QStringLiteral("-p"),
                   QString::number(port), QStringLiteral("-b"), QStringLiteral("127.0.0.1"),
                   QStringLiteral("-l"), m_loginProgram, QStringLiteral("-f"),
                   QStringLiteral("/dev/null")});
  if (!m_telnetd.waitForStarted(5000))
    return false;
  // The wait also ends when telnetd exits, for example after a failed bind, so a lost port costs
  // no 5 s timeout.
  const bool up = WaitUntil(
      [&] { return m_telnetd.state() != QProcess::Running || Listening(port); }, 5000);
  // up is also true when telnetd exited, so the state tells success from failure.
  if (up && m_telnetd.state() == QProcess::Running) {
    m_port = port;
    return true;
  }
  // Nothing is left running before the next port is tried, and m_port stays 0.
  m_telnetd.kill();
  m_telnetd.waitForFinished(3000);
  return false;
}

// Looks for the listening socket in the kernel's table rather than probing it,
// since every probe connection would start a login.
bool ReceiverTelnet::Listening(quint16 port) const {
  QFile table(QStringLiteral("/proc/net/tcp"));
  if (!table.open(QIODevice::ReadOnly))
    return false;
  const QByteArray local =
      "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
  for (const QByteArray& row : table.readAll().split('\n')) {
    const QList<QByteArray> fields = row.simplified().split(' ');
    // After simplified, fields[1] is the local address and fields[3] the state; 0A is the
    // listening state.
    if (fields.size() > 3 && fields[1] == local && fields[3] == "0A")
      return true;
  }
  return false;
}

std::vector<ReceiverLogEntry> ReceiverTelnet::LogEntries() const {
  std::vector<ReceiverLogEntry> entries;
  QFile log(LogPath());
  if (!log.open(QIODevice::ReadOnly))
    return entries;
  // Rows without a tab, including the empty row after the last line end, are skipped. Text after
  // the first tab is kept whole and decoded as Latin-1.
  for (const QByteArray& row : log.readAll().split('\n')) {
    const qsizetype tab = row.indexOf('\t');
    if (tab > 0)
      entries.push_back({row.left(tab).toLongLong(), QString::fromLatin1(row.mid(tab + 1))});
  }
  return entries;
}

QStringList ReceiverTelnet::LogLines() const {
  QStringList lines;
  for (const ReceiverLogEntry& entry : LogEntries())
    lines << entry.line;
  return lines;
}

bool ReceiverTelnet::WaitForLogLine(const QString& line, int timeoutMs) const {
  // The whole log is reread on every check.
  return WaitUntil([&] { return LogLines().contains(line); }, timeoutMs);
}
