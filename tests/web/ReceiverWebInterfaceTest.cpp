/*
 * Tests TReceiverWebInterface against ReceiverWeb, a local server that records each request and
 * answers as told. One test checks that both reload modes reach the script with the login, a
 * parameterised suite checks the reason given for each kind of failure, and a last test checks
 * that the Qt event loop keeps running while a call waits.
 */
#include "web/ReceiverWebInterface.h"

#include "tests/receiver/web/ReceiverWeb.h"
#include "tests/support/Ports.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Always targets loopback with user root; tests change only the port, password and deadline.
TReceiverWebInterface WebInterface(quint16 port, const QString& password = QStringLiteral("secret"),
                                   std::chrono::milliseconds deadline = 10s) {
  return TReceiverWebInterface(QStringLiteral("127.0.0.1"), port, QStringLiteral("root"), password,
                               deadline);
}

}  // namespace

TEST(ReceiverWebInterface, ReloadsEachModeWithTheLogin) {
  ReceiverWeb receiver;
  const TReceiverWebInterface web = WebInterface(receiver.Port());

  const TWebResult lists = web.ReloadServiceList(0);
  const TWebResult transponders = web.ReloadServiceList(3);

  EXPECT_TRUE(lists.Done) << lists.Reason.toStdString();
  EXPECT_TRUE(transponders.Done) << transponders.Reason.toStdString();
  EXPECT_TRUE(lists.Reason.isEmpty());
  // httpd lets a request through to the script only with the right password.
  const QList<WebRequest> expected{
      {QStringLiteral("/web/servicelistreload"), QStringLiteral("mode=0"), QStringLiteral("Basic root")},
      {QStringLiteral("/web/servicelistreload"), QStringLiteral("mode=3"), QStringLiteral("Basic root")}};
  // The recorded requests show the path, the query with the mode, and the authorization seen, in
  // the order sent.
  EXPECT_EQ(receiver.Requests(), expected);
}

// One failure: how the server answers, whether anything listens on the port, the password to send,
// and a fragment the reason must contain.
struct FailureCase {
  const char* name;
  ReceiverWeb::Answer answer;
  bool listening;
  const char* password;
  const char* reason;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class ReloadFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ReloadFailure, SaysWhy) {
  const FailureCase& c = GetParam();
  ReceiverWeb receiver(c.answer);
  // With nothing listening, a closed loopback port makes the connection fail instead of waiting.
  const quint16 port = c.listening ? receiver.Port() : ClosedLoopbackPort();
  // The 400 ms deadline shows up in the reason as 400 / 1000.0 = 0.4, hence "within 0.4 s".
  const TWebResult result =
      WebInterface(port, QString::fromLatin1(c.password), 400ms).ReloadServiceList(0);

  EXPECT_FALSE(result.Done);
  EXPECT_TRUE(result.Reason.contains(QString::fromLatin1(c.reason)))
      << result.Reason.toStdString();
}

// The lambda names each instance after its case, such as
// Cases/ReloadFailure.SaysWhy/WrongPassword.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReloadFailure,
    testing::Values(
        FailureCase{"StateFalse", ReceiverWeb::Answer::False, true, "secret",
                    "the receiver answered: Service list not reloaded"},
        FailureCase{"WrongPassword", ReceiverWeb::Answer::True, true, "wrong", "(HTTP 401)"},
        FailureCase{"NothingListening", ReceiverWeb::Answer::True, false, "secret",
                    "no web interface answers at 127.0.0.1:"},
        FailureCase{"NoAnswerInTime", ReceiverWeb::Answer::Nothing, true, "secret",
                    "within 0.4 s"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(ReceiverWebInterface, KeepsHandlingEventsWhileItWaits) {
  ReceiverWeb receiver(ReceiverWeb::Answer::Nothing);
  bool ticked = false;
  // A zero-delay timer fires only if events are processed during the call, so ticked proves the
  // wait runs an event loop.
  QTimer::singleShot(0, [&] { ticked = true; });

  const TWebResult result = WebInterface(receiver.Port(), QStringLiteral("secret"), 300ms)
                                .ReloadServiceList(0);

  EXPECT_FALSE(result.Done);
  EXPECT_TRUE(ticked);
  // The request still reached the server once even though no answer came.
  EXPECT_EQ(receiver.Requests().size(), 1);
}
