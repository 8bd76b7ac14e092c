#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// One request that reached the web interface's list reload.
struct WebRequest {
  QString path;
  QString query;
  QString login;  // the authentication type and user name httpd accepted
  bool operator==(const WebRequest&) const = default;
};

// The receiver's web interface: the real busybox httpd on 127.0.0.1 at a free
// port, which checks the Basic login of everything under /web itself, and
// /web/servicelistreload answered by a CGI script that records each request.
// Started by the constructor (which waits until it accepts), stopped with
// everything it forked by the destructor.
class ReceiverWeb {
public:
  enum class Answer { True, False, Nothing };

  explicit ReceiverWeb(Answer answer = Answer::True,
                       const QString& user = QStringLiteral("root"),
                       const QString& password = QStringLiteral("secret"));
  ~ReceiverWeb();
  ReceiverWeb(const ReceiverWeb&) = delete;
  ReceiverWeb& operator=(const ReceiverWeb&) = delete;

  quint16 Port() const { return m_port; }
  // Every list reload request received so far, in order.
  QList<WebRequest> Requests() const;
  // The e2statetext of a False answer.
  static QString FalseStateText() { return QStringLiteral("Service list not reloaded"); }

private:
  void WritePages(Answer answer, const QString& user, const QString& password);
  bool Start(quint16 port);
  void Stop();
  QString LogPath() const;

  QTemporaryDir m_folder;
  QProcess m_httpd;
  quint16 m_port = 0;
};
