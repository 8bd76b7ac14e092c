/*
 * Talks to an Enigma2 receiver's web interface over HTTP: ReloadServiceList builds the reload URL
 * with a basic-auth header, sends it with a proxy-free QNetworkAccessManager, and waits in a local
 * QEventLoop until the reply finishes or a single-shot timer aborts it. ReadReply then turns the
 * HTTP status, the network error or the XML body into a TWebResult, in that order of precedence.
 * The body is parsed by ReadSimpleXmlResult.
 */
#include "web/ReceiverWebInterface.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QXmlStreamReader>
#include <utility>

namespace {

// Reads Enigma2's small answer, <e2simplexmlresult> with <e2state> True or
// False and <e2statetext>.
TWebResult ReadSimpleXmlResult(const QByteArray& body) {
  QXmlStreamReader xml(body);
  QString state, stateText;
  bool isResult = false;
  // Walks all start elements: other elements are skipped whole, so only e2state and e2statetext at
  // the result's child level are read.
  while (xml.readNextStartElement()) {
    if (xml.name() == QLatin1String("e2simplexmlresult")) {
      isResult = true;
      continue;  // descend into its children
    }
    if (xml.name() == QLatin1String("e2state"))
      state = xml.readElementText().trimmed();
    else if (xml.name() == QLatin1String("e2statetext"))
      stateText = xml.readElementText().trimmed();
    else
      xml.skipCurrentElement();
  }
  // A body that is not well-formed XML, lacks the result element or gives no state counts as not
  // understood, not as a refusal.
  if (xml.hasError() || !isResult || state.isEmpty())
    return {false, QStringLiteral("the web interface's answer is not a result it knows")};
  if (state.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
    return {true, {}};
  return {false, stateText.isEmpty() ? QStringLiteral("the receiver answered False")
                                     : QStringLiteral("the receiver answered: ") + stateText};
}

TWebResult ReadReply(QNetworkReply& reply, const QString& address) {
  // Status is 0 when no HTTP response arrived at all, such as a refused connection.
  const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status == 401)
    return {false, QStringLiteral("the web interface refused the user name or password (HTTP 401)")};
  // HTTP statuses are checked before reply.error(), because Qt also flags 4xx and 5xx answers as
  // errors and the status gives the clearer reason.
  if (status != 0 && status != 200) {
    const QString phrase =
        reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    return {false, QStringLiteral("the web interface answered HTTP %1 %2").arg(status).arg(phrase).trimmed()};
  }
  if (reply.error() != QNetworkReply::NoError)
    return {false, QStringLiteral("no web interface answers at %1 (%2)").arg(address, reply.errorString())};
  // Only a 200 reply without a network error gets its body parsed.
  return ReadSimpleXmlResult(reply.readAll());
}

}  // namespace

TReceiverWebInterface::TReceiverWebInterface(QString host, int port, QString user,
                                             QString password, std::chrono::milliseconds deadline)
    : m_host(std::move(host)), m_port(port), m_user(std::move(user)),
      m_password(std::move(password)), m_deadline(deadline) {}

TWebResult TReceiverWebInterface::ReloadServiceList(int mode) const {
  const QString address = QStringLiteral("%1:%2").arg(m_host).arg(m_port);
  QUrl url(QStringLiteral("http://") + address + QStringLiteral("/web/servicelistreload"));
  // The port is checked here because QUrl accepts out-of-range ports in the text.
  if (!url.isValid() || m_port <= 0 || m_port > 65535)
    return {false, QStringLiteral("%1 is not a web address").arg(address)};
  url.setQuery(QStringLiteral("mode=%1").arg(mode));

  QNetworkRequest request(url);
  // Sent with the first request: the web interface may ask for the receiver's
  // root login, and some images answer 401 without a challenge to reply to.
  const QByteArray login = (m_user + QLatin1Char(':') + m_password).toUtf8().toBase64();
  request.setRawHeader("Authorization", "Basic " + login);

  QNetworkAccessManager manager;
  // The receiver sits on the local network: a proxy set for the web at large
  // must not stand between them.
  manager.setProxy(QNetworkProxy::NoProxy);
  QNetworkReply* reply = manager.get(request);
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  bool timedOut = false;
  // Either path ends the loop: the reply finishing, or the timeout, whose abort makes the reply
  // finish.
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    reply->abort();
  });
  deadline.start(m_deadline);
  // If the reply already finished, its finished signal may have fired before exec, and the loop
  // would then wait out the whole deadline.
  if (!reply->isFinished())
    loop.exec();
  deadline.stop();

  // timedOut is checked first because an aborted reply would otherwise be reported as a network
  // error.
  const TWebResult result =
      timedOut ? TWebResult{false, QStringLiteral("no answer from %1 within %2 s")
                                       .arg(address)
                                       .arg(m_deadline.count() / 1000.0)}
               : ReadReply(*reply, address);
  // The result holds only copied text, so the reply can be deleted before returning.
  delete reply;
  return result;
}
