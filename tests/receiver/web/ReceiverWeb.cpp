#include "tests/receiver/web/ReceiverWeb.h"

#include "tests/receiver/telnet/FakeTelnetServer.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <csignal>
#include <stdexcept>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

QString Reply(ReceiverWeb::Answer answer) {
  switch (answer) {
    case ReceiverWeb::Answer::True:
      return QStringLiteral("reply True 'Service list reloaded'\n");
    case ReceiverWeb::Answer::False:
      return QStringLiteral("reply False '%1'\n").arg(ReceiverWeb::FalseStateText());
    case ReceiverWeb::Answer::Nothing:
      return QStringLiteral("exec sleep 120\n");
  }
  return {};
}

void WriteText(const QString& path, const QString& text) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
    throw std::runtime_error("cannot write " + path.toStdString());
}

// httpd serves each connection in a child of its own, so a probe costs nothing.
bool AcceptsOnLoopback(quint16 port) {
  QTcpSocket probe;
  probe.connectToHost(QStringLiteral("127.0.0.1"), port);
  return probe.waitForConnected(1000);
}

}  // namespace

ReceiverWeb::ReceiverWeb(Answer answer, const QString& user, const QString& password) {
  WritePages(answer, user, password);
  // A free port can be taken by someone else before httpd binds it.
  for (int attempt = 0; attempt < 5; ++attempt)
    if (Start(FreeLoopbackPort()))
      return;
  throw std::runtime_error("busybox httpd did not start");
}

ReceiverWeb::~ReceiverWeb() { Stop(); }

QString ReceiverWeb::LogPath() const { return m_folder.filePath(QStringLiteral("requests.log")); }

// httpd runs CGI programs only under /cgi-bin/, so /web/servicelistreload is a
// folder whose index falls to /cgi-bin/index.cgi (httpd first redirects the
// request to the folder's name with a slash, query kept).
void ReceiverWeb::WritePages(Answer answer, const QString& user, const QString& password) {
  const QString www = m_folder.filePath(QStringLiteral("www"));
  QDir().mkpath(www + QStringLiteral("/cgi-bin"));
  QDir().mkpath(www + QStringLiteral("/web/servicelistreload"));
  WriteText(m_folder.filePath(QStringLiteral("httpd.conf")),
            QStringLiteral("/web:%1:%2\n").arg(user, password));
  const QString script = www + QStringLiteral("/cgi-bin/index.cgi");
  WriteText(script,
            QStringLiteral("#!/bin/sh\n"
                           "path=${REQUEST_URI%%\\?*}\n"
                           "printf '%s\\t%s\\t%s\\n' \"${path%/}\" \"$QUERY_STRING\" "
                           "\"$AUTH_TYPE $REMOTE_USER\" >>'%1'\n"
                           // The length tells the client where the answer ends; an answer
                           // ended only by the close can be taken for a dropped connection
                           // and the request sent again.
                           "reply() {\n"
                           "  body=\"<?xml version=\\\"1.0\\\" encoding=\\\"UTF-8\\\"?>\n"
                           "<e2simplexmlresult><e2state>$1</e2state>"
                           "<e2statetext>$2</e2statetext></e2simplexmlresult>\"\n"
                           "  printf 'Content-Type: text/xml; charset=UTF-8\\r\\nContent-Length: %d\\r\\n\\r\\n%s' "
                           "\"${#body}\" \"$body\"\n"
                           "}\n")
                    .arg(LogPath()) +
                Reply(answer));
  QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::ExeOther);
}

bool ReceiverWeb::Start(quint16 port) {
  m_httpd.setStandardOutputFile(QProcess::nullDevice());
  m_httpd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // A group of its own, so that stopping it stops the CGI scripts it runs; and
  // a test that crashes must not leave an httpd behind.
  m_httpd.setChildProcessModifier([] {
    ::setsid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
  });
  m_httpd.start(QStringLiteral("busybox"),
                {QStringLiteral("httpd"), QStringLiteral("-f"), QStringLiteral("-p"),
                 QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-h"),
                 m_folder.filePath(QStringLiteral("www")), QStringLiteral("-c"),
                 m_folder.filePath(QStringLiteral("httpd.conf"))});
  if (!m_httpd.waitForStarted(5000))
    return false;
  const bool up = WaitUntil(
      [&] { return m_httpd.state() != QProcess::Running || AcceptsOnLoopback(port); }, 5000);
  if (up && m_httpd.state() == QProcess::Running) {
    m_port = port;
    return true;
  }
  Stop();
  return false;
}

void ReceiverWeb::Stop() {
  if (m_httpd.state() == QProcess::NotRunning)
    return;
  ::kill(-static_cast<pid_t>(m_httpd.processId()), SIGTERM);
  if (!m_httpd.waitForFinished(3000)) {
    ::kill(-static_cast<pid_t>(m_httpd.processId()), SIGKILL);
    m_httpd.waitForFinished(3000);
  }
}

QList<WebRequest> ReceiverWeb::Requests() const {
  QList<WebRequest> requests;
  QFile log(LogPath());
  if (!log.open(QIODevice::ReadOnly))
    return requests;
  for (const QByteArray& row : log.readAll().split('\n')) {
    const QList<QByteArray> fields = row.split('\t');
    if (fields.size() == 3)
      requests.push_back({QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1]),
                          QString::fromUtf8(fields[2])});
  }
  return requests;
}
